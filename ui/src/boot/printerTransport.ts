import type { LaneConfig } from "../core/config/laneConfig";
import type { HalBridge, HalEvent } from "../host/halBridge";
import { openSerialStream, openTcpStream } from "../devices/halStream";
import { ReconnectingTransport } from "../devices/reconnectingTransport";
import { Subscribers } from "../devices/subscribers";
import type { Transport } from "../devices/transport";

/** Where the printer is, as the store configured it: its address or its device path. */
export function printerPlace(cfg: LaneConfig): string {
  const p = cfg.hardware.printer;
  return p.type === "tcp" ? `${p.host ?? ""}:${p.port ?? 9100}` : (p.path ?? "");
}

/** The receipt printer's link, connecting in the background for the life of the page; null without a printer. */
export function openPrinterTransport(bridge: HalBridge, cfg: LaneConfig): ReconnectingTransport | null {
  const p = cfg.hardware.printer;
  const type = p.type ?? "none";
  if (type === "none") return null;
  const open = (): Promise<Transport> => {
    if (type === "tcp") return openTcpStream(bridge, "printer", p.host ?? "", p.port ?? 9100);
    if (type === "serial") return openSerialStream(bridge, "printer", { path: p.path ?? "", baudRate: p.baudRate ?? 9600 });
    return openFilePrinter(bridge, p.path ?? "");
  };
  const link = new ReconnectingTransport("printer", open);
  void link.start();
  return link;
}

/** A write-only printer on a device path, over the host's `hal_open_file`. */
export async function openFilePrinter(bridge: HalBridge, path: string): Promise<Transport> {
  const closeSubs = new Subscribers<[string]>();
  let open = true;
  const channel = bridge.channel((event: HalEvent) => {
    if (event.kind !== "closed") return;
    open = false;
    closeSubs.emit(event.reason || "closed");
  });
  const handle = await bridge.invoke<number>("hal_open_file", { path, onEvent: channel });
  return {
    id: "printer",
    get isOpen() {
      return open;
    },
    async write(bytes: Uint8Array) {
      await bridge.invoke("hal_write", { handle, data: Array.from(bytes) });
    },
    onData: () => () => undefined,
    onClose: (fn: (reason: string) => void) => closeSubs.add(fn),
    async close() {
      open = false;
      await bridge.invoke("hal_close", { handle });
    },
  };
}
