// Which printer link a lane configuration gives, through the real host.
import { afterAll, beforeAll, expect, test } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { openPrinterTransport } from "../src/boot/printerTransport";
import { defaultLaneConfig, type LaneConfig } from "../src/core/config/laneConfig";
import { EscPosPrinter } from "../src/devices/escPosPrinter";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";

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
  while (!link.isOpen) await new Promise((r) => setTimeout(r, 5));
  expect(await new EscPosPrinter(link, { supportsStatus: true }).print(Uint8Array.of(0x41))).toEqual({ ok: true });
  await link.close();
  await fake.stop();
});

test("a device-path printer never connects on this host, and every print fails as disconnected", async () => {
  const link = openPrinterTransport(devHttpBridge(host.token, host.base), withPrinter({ type: "usb", path: "/dev/usb/lp0" }))!;
  await new Promise((r) => setTimeout(r, 300));
  expect(link.isOpen).toBe(false);
  expect(await new EscPosPrinter(link, { supportsStatus: false }).print(Uint8Array.of(0x41))).toEqual({ ok: false, reason: "write_failed" });
  await link.close();
});
