import type { HalBridge, HalChannel, HalEvent } from "../host/halBridge";
import { Subscribers } from "./subscribers";
import type { Transport } from "./transport";

export interface SerialSettings {
  path: string;
  baudRate: number;
  dataBits?: number;
  parity?: string;
  stopBits?: number;
  flowControl?: string;
}

/** One host device handle as a `Transport`; never reopened once closed. */
export class HalStream implements Transport {
  isOpen = true;
  handle = 0;
  private readonly dataSubs = new Subscribers<[Uint8Array]>();
  private readonly closeSubs = new Subscribers<[string]>();
  private endedByHost = false;

  constructor(
    readonly id: string,
    private readonly bridge: HalBridge,
  ) {}

  makeChannel(): HalChannel {
    return this.bridge.channel((event: HalEvent) => {
      if (event.kind === "data") {
        this.dataSubs.emit(Uint8Array.from(event.bytes));
        return;
      }
      this.isOpen = false;
      this.endedByHost = true;
      this.release();
      this.closeSubs.emit(event.reason);
    });
  }

  setHandle(handle: number): void {
    this.handle = handle;
    // The closed event can arrive before the open command's answer.
    if (this.endedByHost) this.release();
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (!this.isOpen) throw new Error(`${this.id} is closed`);
    await this.bridge.invoke("hal_write", { handle: this.handle, data: Array.from(bytes) });
  }

  onData(fn: (bytes: Uint8Array) => void): () => void {
    return this.dataSubs.add(fn);
  }

  onClose(fn: (reason: string) => void): () => void {
    return this.closeSubs.add(fn);
  }

  async close(): Promise<void> {
    if (!this.isOpen) return;
    this.isOpen = false;
    await this.bridge.invoke("hal_close", { handle: this.handle });
  }

  // A link the device ended still holds its writer and table entry in the host until closed;
  // without this every reconnection would leak one, and a serial port would stay taken.
  private release(): void {
    if (this.handle === 0) return;
    this.bridge.invoke("hal_close", { handle: this.handle }).catch(() => undefined);
  }
}

async function openStream(bridge: HalBridge, id: string, command: string, args: Record<string, unknown>) {
  const stream = new HalStream(id, bridge);
  const handle = await bridge.invoke<number>(command, { ...args, onEvent: stream.makeChannel() });
  stream.setHandle(handle);
  return stream;
}

export function openSerialStream(bridge: HalBridge, id: string, settings: SerialSettings): Promise<HalStream> {
  return openStream(bridge, id, "hal_open_serial", {
    path: settings.path,
    baudRate: settings.baudRate,
    dataBits: settings.dataBits ?? 8,
    parity: settings.parity ?? "none",
    stopBits: settings.stopBits ?? 1,
    flowControl: settings.flowControl ?? "none",
  });
}

export function openTcpStream(bridge: HalBridge, id: string, host: string, port = 9100): Promise<HalStream> {
  return openStream(bridge, id, "hal_open_tcp", { host, port });
}
