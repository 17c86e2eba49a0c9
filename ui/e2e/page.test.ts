import { readFileSync } from "node:fs";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";

let host: RunningHost;
let browser: Browser;
beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

test("the first page loads from the development server and reaches the host", async () => {
  const page = await browser.newPage();
  const console: string[] = [];
  page.on("console", (m) => console.push(m.text()));
  const blocked: string[] = [];
  page.on("requestfailed", (r) => blocked.push(r.url()));
  await page.goto(`${host.base}/?token=${host.token}`);
  await expect.poll(() => page.textContent(".brand")).toBe("Varnetica POS");
  await expect.poll(async () => page.getAttribute("main", "data-phase")).toBe("ready");
  expect(console.some((l) => l.startsWith("[INFO] boot: Varnetica POS 0.8.3, data "))).toBe(true);
  expect(blocked).toEqual([]);
  // Outside the host the page's lines still reach the lane's log, through the server.
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\[INFO\] ui: boot: Varnetica POS 0\.8\.3, data /);
});

test("the policy keeps the page off the network", async () => {
  const page = await browser.newPage();
  await page.goto(`${host.base}/?token=${host.token}`);
  const outcome = await page.evaluate(async () => {
    try {
      await fetch("http://127.0.0.2:9/");
      return "fetched";
    } catch {
      return "blocked";
    }
  });
  expect(outcome).toBe("blocked");
});
