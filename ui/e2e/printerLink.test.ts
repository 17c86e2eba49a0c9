// Which printer link a lane configuration gives, through the real host.
import { afterAll, beforeAll, expect, test } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { openPrinterTransport } from "../src/boot/printerTransport";
import { defaultLaneConfig, type LaneConfig } from "../src/core/config/laneConfig";
import { EscPosPrinter } from "../src/devices/escPosPrinter";
import type { HalBridge } from "../src/host/halBridge";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { linkUp } from "./support/lane";

let host: RunningHost;
beforeAll(async () => {
  installEventSource();
  host = await startHost();
});
afterAll(async () => {
  await host.stop();
});

const withPrinter = (printer: LaneConfig["hardware"]["printer"]): LaneConfig => {
  const cfg = defaultLaneConfig();
  return { ...cfg, hardware: { ...cfg.hardware, printer } };
};

test("no printer configured gives no link", () => {
  expect(openPrinterTransport(devHttpBridge(host.token, host.base), withPrinter({ type: "none" }))).toBeNull();
});

test("a TCP printer connects in the background", async () => {
  const fake = await FakePrinter.start();
  await host.usePrinterPort(fake.port);
  const link = openPrinterTransport(devHttpBridge(host.token, host.base), withPrinter({ type: "tcp", host: "127.0.0.1", port: fake.port }))!;
  await linkUp(link);
  expect(await new EscPosPrinter(link, { supportsStatus: true }).print(Uint8Array.of(0x41))).toEqual({ ok: true });
  await link.close();
  await fake.stop();
});

test("a device-path printer never connects on this host, and every print fails as disconnected", async () => {
  const inner = devHttpBridge(host.token, host.base);
  let refused = 0;
  const bridge: HalBridge = {
    channel: (onMessage) => inner.channel(onMessage),
    invoke: <T>(command: string, args?: Record<string, unknown>) =>
      inner.invoke<T>(command, args).catch((e: unknown) => {
        if (command === "hal_open_file") refused++;
        throw e;
      }),
  };
  const link = openPrinterTransport(bridge, withPrinter({ type: "usb", path: "/dev/usb/lp0" }))!;
  // The host's answer to the first open is what comes next; the link must be down after it.
  await expect.poll(() => refused, { timeout: 30000 }).toBeGreaterThan(0);
  expect(link.isOpen).toBe(false);
  expect(await new EscPosPrinter(link, { supportsStatus: false }).print(Uint8Array.of(0x41))).toEqual({ ok: false, reason: "write_failed" });
  await link.close();
});
