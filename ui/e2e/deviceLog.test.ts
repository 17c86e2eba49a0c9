// Devices that go away and come back, in the lane's log: Chromium through the product's own boot,
// a loopback printer and a serial scale on a pseudo-terminal behind a port link, as a USB adapter's
// is. The cashier saw a chip or "Scale disconnected."; whoever looks into it later reads one line
// when the device went and one when it was back, not one per reconnection the lane tried.
import { readFileSync, renameSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { startFakeScale, type FakeScale } from "./support/fakeScale";
import { showPageOnFailure } from "./support/showPageOnFailure";

let host: RunningHost;
let printer: FakePrinter;
let browser: Browser;
let page: Page;
const scales: FakeScale[] = [];
/** How the host answered each device open of the page, in order. */
const opens: Array<{ device: string; ok: boolean }> = [];

const scalePort = () => join(host.home, "scale-port");
/** Points the scale's port at a pseudo-terminal, as a USB adapter's link points at its device. */
function plugIn(scale: FakeScale) {
  const next = `${scalePort()}.next`;
  symlinkSync(scale.path, next);
  renameSync(next, scalePort());
}
const opened = (device: string, ok: boolean) => opens.filter((o) => o.device === device && o.ok === ok).length;

beforeAll(async () => {
  [host, printer, browser] = await Promise.all([startHost(), FakePrinter.start(), launchChromium()]);
  scales.push(await startFakeScale("S S 0.000 kg"));
  plugIn(scales[0]!);
  const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
  cfg.hardware.printer = { type: "tcp", host: "127.0.0.1", port: printer.port, columns: 42 };
  cfg.hardware.scale = { type: "serial", path: scalePort(), baudRate: 9600 };
  host.writeConfig(cfg);
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  // Both links up, as the store set them: what the tests do is take them away.
  let bothUp = () => undefined as void;
  const up = new Promise<void>((resolve) => (bothUp = resolve));
  page.on("response", (response) => {
    const device = response.url().match(/\/api\/hal\/open_(serial|tcp)$/)?.[1];
    if (!device) return;
    void response.json().then(
      (answer: { ok: boolean }) => {
        opens.push({ device, ok: answer.ok });
        if (opened("serial", true) > 0 && opened("tcp", true) > 0) bothUp();
      },
      () => undefined,
    );
  });
  // What the test waits for is the devices' opens, not the page's load.
  await page.goto(`${host.base}/?token=${host.token}`, { waitUntil: "commit" });
  await up;
});
afterAll(async () => {
  await browser?.close();
  for (const scale of scales) scale.stop();
  await printer?.stop();
  await host?.stop();
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

/** The log's lines about one device from here on, without their time stamps and with the system's reason as "…". */
function linesAbout(device: string) {
  const from = readFileSync(host.logFile, "utf8").length;
  return () =>
    readFileSync(host.logFile, "utf8")
      .slice(from)
      .split("\n")
      .filter((line) => line.includes(`ui: ${device}:`))
      .map((line) => line.slice(20).replace(/ \(.+\);/, " (…);"));
}

test("a scale unplugged and plugged back: one WARN when it goes, none per retry, one INFO when it is back", async () => {
  const device = `scale at ${scalePort()}`;
  const lines = linesAbout(device);
  const refusedBefore = opened("serial", false);
  scales[0]!.stop();
  const lost = `[WARN] ui: ${device}: disconnected (…); the lane reconnects`;
  await expect.poll(lines, { timeout: 30000 }).toEqual([lost]);
  // The lane tries the port again and again while it is gone.
  await expect.poll(() => opened("serial", false) - refusedBefore, { timeout: 30000 }).toBeGreaterThanOrEqual(3);
  scales.push(await startFakeScale("S S 0.000 kg"));
  plugIn(scales[1]!);
  // The next try may be some seconds off by then, and the link must stay up a moment.
  await expect.poll(lines, { timeout: 60000 }).toEqual([lost, `[INFO] ui: ${device}: connected`]);
});

test("a printer that drops every connection it takes, then keeps one: one WARN, one INFO", async () => {
  const device = `printer at 127.0.0.1:${printer.port}`;
  const lines = linesAbout(device);
  const takenBefore = opened("tcp", true);
  printer.dropConnections = true;
  printer.dropAll();
  const lost = `[WARN] ui: ${device}: disconnected (…); the lane reconnects`;
  await expect.poll(lines, { timeout: 30000 }).toEqual([lost]);
  // Each connection is taken and dropped at once, and the lane tries again after a growing pause.
  await expect.poll(() => opened("tcp", true) - takenBefore, { timeout: 30000 }).toBeGreaterThanOrEqual(5);
  printer.dropConnections = false;
  await expect.poll(lines, { timeout: 60000 }).toEqual([lost, `[INFO] ui: ${device}: connected`]);
});
