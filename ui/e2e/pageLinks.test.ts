// A page's device links last as long as the page: reloads, closed tabs and clients that gave up
// leave no link behind on the development server.
import { connect } from "node:net";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";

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

// 80 reloads took 152 s with four copies of the tests at once.
test("80 reloads leave the printer up and hold one link", { timeout: 900_000 }, async () => {
  const printer = await FakePrinter.start();
  await host.usePrinterPort(printer.port);
  const page = await browser.newPage();
  await loadLane(page, printer, () => page.goto(`${host.base}/?token=${host.token}`));
  for (let i = 0; i < 80; i++) await loadLane(page, printer, () => page.reload());
  // Every earlier page's link was closed with its page; the last page's link is up and held.
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(1);
  // Far from the host's limit on open channels.
  const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: printer.port });
  await host.call("/api/hal/close", { handle });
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

test("an open whose client left before the answer is closed again", async () => {
  const printer = await FakePrinter.start();
  await host.usePrinterPort(printer.port);
  const url = new URL(host.base);
  const body = JSON.stringify({ host: "127.0.0.1", port: printer.port });
  const client = connect({ host: url.hostname, port: Number(url.port) });
  client.on("error", () => undefined);
  // The request whole, then the client's end: it will read no answer.
  client.end(
    `POST /api/hal/open_tcp HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${host.token}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
  );
  await expect.poll(() => printer.connections, { timeout: 30000 }).toBe(1);
  await expect.poll(() => printer.openConnections, { timeout: 30000 }).toBe(0);
  client.destroy();
  await printer.stop();
});
