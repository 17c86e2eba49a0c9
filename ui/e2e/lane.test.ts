import { readFileSync } from "node:fs";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
let browser: Browser;
let page: Page;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

beforeAll(async () => {
  host = await startHost();
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const uiLines = () =>
  readFileSync(host.logFile, "utf8")
    .split("\n")
    .filter((l) => l.includes("] ui: "))
    .map((l) => l.replace(/^.*?\] ui: /, ""));

const pad = async (digits: string, enter: string) => {
  for (const d of digits) await page.getByRole("button", { name: d, exact: true }).first().click();
  await page.getByRole("button", { name: enter, exact: true }).click();
};

test("a first start boots in order to the sign-in screen, and the demo cashier signs in and opens the till", async () => {
  await page.goto(`${host.base}/?token=${host.token}`);
  await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count(), { timeout: 30000 }).toBe(1);
  await expect.poll(() => uiLines().at(-1)).toBe("BOOT_OK sign-in screen shown");
  const lines = uiLines();
  expect(lines[0]).toMatch(/^boot: Varnetica POS 0\.8\.3, data /);
  expect(lines.slice(1)).toEqual([
    "boot: config loaded (mode demo, store OSU, till L01, E-VAT on, card on, MoMo on)",
    "boot: database seeded / checked",
    expect.stringMatching(/^boot: catalogue loaded \(\d+ products\)$/),
    "BOOT_OK sign-in screen shown",
  ]);
  await page.screenshot({ path: `${shots}sign-in-1366.png` });

  await pad("101", "Next");
  await expect.poll(() => page.getByText("Employee 101: enter your PIN").count()).toBe(1);
  await pad("7639", "Sign in");
  const open = page.getByRole("button", { name: /^Open shift with / });
  await expect.poll(() => open.textContent(), { timeout: 15000 }).toBe("Open shift with GH₵320.00");
  await page.getByRole("button", { name: "One less GH₵50" }).click();
  await expect.poll(() => open.textContent()).toBe("Open shift with GH₵270.00");
  await page.screenshot({ path: `${shots}open-shift-1366.png` });
  await open.click();
  await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
  await page.screenshot({ path: `${shots}pos-1366.png` });
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.screenshot({ path: `${shots}pos-1920.png` });
  await page.setViewportSize({ width: 1366, height: 768 });
});

test("a wedge burst scans a demo item and cash pays it", async () => {
  const code = "6031003014323";
  await page.keyboard.type(code, { delay: 5 });
  await page.keyboard.press("Enter");
  await expect.poll(() => page.locator(".ledger-row").count(), { timeout: 10000 }).toBe(1);
  await page.keyboard.press("F9");
  await expect.poll(() => page.getByRole("dialog", { name: "Take payment" }).count()).toBe(1);
  await page.screenshot({ path: `${shots}take-payment-1366.png` });
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByRole("dialog", { name: "Sale complete" }).count(), { timeout: 15000 }).toBe(1);
  await page.screenshot({ path: `${shots}sale-complete-1366.png` });
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
});

test("five wrong PINs lock the account and show until when", async () => {
  await page.keyboard.press("F10");
  await page.getByRole("button", { name: /^Log out/ }).click();
  await pad("101", "Next");
  for (let i = 0; i < 5; i++) await pad("0000", "Sign in");
  await expect.poll(() => page.getByRole("alert").textContent()).toMatch(/^Account locked until \d\d:\d\d\. Ask a supervisor\.$/);
});
