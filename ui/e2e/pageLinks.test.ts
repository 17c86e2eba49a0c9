// A page's device links last as long as the page: reloads, closed tabs and clients that gave up
// leave no link behind on the development server.
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { startFakeSupportService } from "./support/fakeSupportService";

let host: RunningHost;
let browser: Browser;
beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  // The first start stores the lane's configuration (its badge key); the tests add a printer to it.
  const page = await browser.newPage();
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.getByRole("dialog", { name: "Sign in" }).waitFor({ timeout: 30000 });
  await page.close();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

/** Loads the lane page and waits until its printer link reached the printer. */
async function loadLane(page: Page, printer: FakePrinter, load: () => Promise<unknown>) {
  const before = printer.connections;
  await load();
  await expect.poll(() => printer.connections, { timeout: 30000 }).toBeGreaterThan(before);
}

/** Opens links to the printer until the host refuses one; says how many it took, all closed again. */
async function freeLinks(printer: FakePrinter): Promise<number> {
  const handles: number[] = [];
  let refusal = "";
  // The host's limit is 64; a hundred tries end at it or show it gone.
  while (handles.length < 100 && !refusal) {
    try {
      handles.push(await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: printer.port }));
    } catch (error) {
      refusal = String(error);
    }
  }
  for (const handle of handles) await host.call("/api/hal/close", { handle });
  expect(refusal).toMatch(/^too many device channels open \(64/);
  return handles.length;
}

// A link a reload leaves behind takes one of the host's channels for good, so the host is filled
// to its limit before and after the reloads: each page's own links are the same, and the host must
// have room for the same number of others. That finds one link left behind, where reloading past
// the limit would find only a link left by most reloads.
test("reloads leave the printer up, hold one link and leave none behind on the host", { timeout: 900_000 }, async () => {
  const printer = await FakePrinter.start();
  await host.usePrinterPort(printer.port);
  const page = await browser.newPage();
  await loadLane(page, printer, () => page.goto(`${host.base}/?token=${host.token}`));
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(1);
  const free = await freeLinks(printer);
  for (let i = 0; i < 12; i++) await loadLane(page, printer, () => page.reload());
  // Every earlier page's link was closed with its page; the last page's link is up and held.
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(1);
  expect(await freeLinks(printer)).toBe(free);
  await page.close();
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(0);
  await printer.stop();
});

test("a printer that takes one connection at a time is free again once its page has gone", async () => {
  const printer = await FakePrinter.start();
  printer.oneAtATime = true;
  await host.usePrinterPort(printer.port);
  const first = await browser.newPage();
  await loadLane(first, printer, () => first.goto(`${host.base}/?token=${host.token}`));
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(1);
  await first.close();
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(0);
  const second = await browser.newPage();
  await loadLane(second, printer, () => second.goto(`${host.base}/?token=${host.token}`));
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(1);
  await second.close();
  await printer.stop();
});

// The client's hang-up must reach the host before the open ends, and no timing of the client's
// own can promise that: the hang-up is a write of its own after the request's, which a busy
// machine can hold back until the link is open and answered. So the open waits on the same
// connection behind a call to the support service, which answers only once the client has hung up.
test("an open whose client left before the answer is closed again", async () => {
  const printer = await FakePrinter.start();
  const service = await startFakeSupportService();
  service.hang();
  const stored = JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")) as Record<string, unknown>;
  host.writeConfig({ ...stored, controlCentre: { url: service.base, share: false } });
  await host.usePrinterPort(printer.port);
  const url = new URL(host.base);
  const request = (route: string, body: unknown) => {
    const text = JSON.stringify(body);
    return (
      `POST ${route} HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${host.token}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`
    );
  };
  const client = connect({ host: url.hostname, port: Number(url.port) });
  client.on("error", () => undefined);
  const hungUp = once(client, "finish");
  let received = "";
  client.on("data", (d: Buffer) => (received += d.toString()));
  const closed = once(client, "close");
  // Both requests whole, then the client's end: it sends nothing more.
  client.end(
    request("/api/hal/support_post", { url: `${service.base}/v1/heartbeat`, body: {} }) +
      request("/api/hal/open_tcp", { host: "127.0.0.1", port: printer.port }),
  );
  await hungUp;
  await expect.poll(() => service.received.length, { timeout: 30000 }).toBe(1);
  service.release();
  await closed;
  expect(JSON.parse(received.slice(received.lastIndexOf("\r\n\r\n") + 4))).toEqual({
    ok: false,
    error: "the request's client left before the link was open",
  });
  await expect.poll(() => printer.connections, { timeout: 30000 }).toBe(1);
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(0);
  await service.close();
  await printer.stop();
});
