import { readdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { EscPosPrinter } from "../src/devices/escPosPrinter";
import type { HalBridge } from "../src/host/halBridge";
import { openSerialStream, openTcpStream } from "../src/devices/halStream";
import { MtSicsProtocol } from "../src/devices/mtSicsProtocol";
import { ReconnectingTransport } from "../src/devices/reconnectingTransport";
import { renderTextReceipt } from "../src/devices/renderTextReceipt";
import { ScaleDriver } from "../src/devices/scaleDriver";
import { sampleReceipt } from "../src/devices/testing/sampleReceipt";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { startFakeScale } from "./support/fakeScale";

let host: RunningHost;
let bridge: HalBridge;
beforeAll(async () => {
  installEventSource();
  host = await startHost();
  bridge = devHttpBridge(host.token, host.base);
});
afterAll(async () => {
  await host.stop();
});

const hex = (bytes: number[]) => bytes.map((b) => b.toString(16).padStart(2, "0").toUpperCase()).join(" ");

async function printerOn(fake: FakePrinter) {
  await host.usePrinterPort(fake.port);
  const link = new ReconnectingTransport("printer", () => openTcpStream(bridge, "printer", "127.0.0.1", fake.port));
  await link.start();
  return { link, printer: new EscPosPrinter(link, { supportsStatus: true }) };
}

describe("receipt printer over TCP through the host", () => {
  test("drawer kick, three status queries, then the receipt", async () => {
    const fake = await FakePrinter.start();
    const { link, printer } = await printerOn(fake);
    const bytes = renderTextReceipt(sampleReceipt(), { columns: 42, openDrawer: false });
    const kicked = printer.openDrawer(2);
    const printed = printer.print(bytes);
    expect(await kicked).toEqual({ ok: true });
    expect(await printed).toEqual({ ok: true });
    await fake.waitFor(5 + 9 + bytes.length);
    const got = fake.received;
    expect(hex(got.slice(0, 14))).toBe("1B 70 00 19 FA 10 04 01 10 04 02 10 04 04");
    expect(hex(got.slice(14, 19))).toBe("1B 40 1B 74 13");
    expect(hex(got.slice(-4))).toBe("1D 56 42 03");
    expect(got.slice(14)).toEqual([...bytes]);
    await link.close();
    await fake.stop();
  });

  test.each([
    { title: "a silent printer", answers: {}, reason: "no_response" },
    { title: "paper out", answers: { 1: 0x12, 2: 0x12, 4: 0x72 }, reason: "paper_out" },
  ])("$title refuses the print and writes no receipt byte", async ({ answers, reason }) => {
    const fake = await FakePrinter.start();
    fake.answers = answers;
    const { link, printer } = await printerOn(fake);
    const started = performance.now();
    expect(await printer.print(Uint8Array.of(0x1b, 0x40, 0x41))).toEqual({ ok: false, reason });
    if (reason === "no_response") {
      // It waited out the status answer's time before giving up.
      expect(performance.now() - started).toBeGreaterThanOrEqual(790);
      expect(hex(fake.received)).toBe("10 04 01");
    } else {
      expect(hex(fake.received)).toBe("10 04 01 10 04 02 10 04 04");
    }
    await link.close();
    await fake.stop();
  });

  test("a printer that accepts and drops is reopened without leaking host descriptors", async () => {
    const fds = () => readdirSync(`/proc/${host.process.pid}/fd`).length;
    const before = fds();
    const fake = await FakePrinter.start();
    fake.dropConnections = true;
    const { link } = await printerOn(fake);
    // Each try waits longer than the one before (250 ms, 500 ms, …): seven take some 16 seconds.
    await expect.poll(() => fake.connections, { timeout: 50000 }).toBeGreaterThan(6);
    await link.close();
    await fake.stop();
    // The last link's descriptors go when its reader sees the end; a leak keeps them for good.
    await expect.poll(fds, { timeout: 50000 }).toBeLessThanOrEqual(before + 4);
  });
});

describe("scale over a pseudo-terminal through the host", () => {
  test("two steady 100.00 g replies are captured as 100 g", async () => {
    const fake = await startFakeScale("S S     100.00 g");
    const link = new ReconnectingTransport("scale", () => openSerialStream(bridge, "scale", { path: fake.path, baudRate: 9600 }));
    await link.start();
    const driver = new ScaleDriver(link, new MtSicsProtocol());
    expect(await driver.weigh()).toEqual({ ok: true, grams: 100 });
    expect(driver.live).toMatchObject({ grams: 100, stable: true });
    await link.close();
    fake.stop();
  });
});
