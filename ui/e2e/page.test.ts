import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
import { hostAndChromium } from "./support/hostAndChromium";

const lane = hostAndChromium();

test("the first page loads from the development server and reaches the host", async () => {
  const page = await lane.browser.newPage();
  const console: string[] = [];
  page.on("console", (m) => console.push(m.text()));
  const blocked: string[] = [];
  page.on("requestfailed", (r) => blocked.push(r.url()));
  await page.goto(`${lane.host.base}/?token=${lane.host.token}`);
  await expect.poll(() => page.textContent(".brand-name")).toBe("Varnetica POS");
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), { timeout: 30000 }).toBe(1);
  expect(console.some((l) => l.startsWith("[INFO] boot: Varnetica POS 0.8.3, data "))).toBe(true);
  expect(blocked).toEqual([]);
  // Outside the host the page's lines still reach the lane's log, through the server.
  await expect.poll(() => readFileSync(lane.host.logFile, "utf8")).toMatch(/\[INFO\] ui: boot: Varnetica POS 0\.8\.3, data /);
});

test("the policy keeps the page off the network", async () => {
  const page = await lane.browser.newPage();
  await page.goto(`${lane.host.base}/?token=${lane.host.token}`);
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
