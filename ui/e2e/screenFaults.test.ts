// Faults inside the screens, on the lane the product boots in Chromium: broken answers of the
// support service, and screens that throw while they draw. The lane must keep selling and the
// log must say what happened.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { json, startFakeSupportService, type FakeSupportService } from "./support/fakeSupportService";
import { textNow } from "./support/textNow";
import { sendBurst } from "./support/wedgeBurst";

let host: RunningHost;
let browser: Browser;
let page: Page;
let support: FakeSupportService;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

const HEARTBEAT = {
  unread: 1,
  announcements: [
    null,
    { id: 1, level: "warning", title: "Body sent as an object", body: { html: "<b>x</b>" } },
    { id: 2, level: "info", title: "Whole", body: "Read in full" },
  ],
};
const INBOX = {
  tickets: [
    null,
    { id: 41, subject: "Printer", status: "waiting", updated_at: "2026-01-31T12:00:00Z", unread: 1, messages: null },
    {
      id: 42,
      subject: "Scale",
      status: "open",
      updated_at: "2026-01-31T12:00:00Z",
      unread: 0,
      messages: [{ from: "staff", name: "Ama", at: "2026-01-31T12:00:00Z", body: "Recalibrate it" }],
    },
  ],
  announcements: [],
};

beforeAll(async () => {
  host = await startHost();
  support = await startFakeSupportService();
  support.answer((req, res) => json(200, req.path === "/v1/inbox" ? INBOX : req.path === "/v1/heartbeat" ? HEARTBEAT : {})(req, res));
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
});
afterAll(async () => {
  await browser?.close();
  await support?.close();
  await host?.stop();
});

const log = () => readFileSync(host.logFile, "utf8");
const dialog = (name: string) => page.getByRole("dialog", { name, exact: true });
const shown = (name: string, timeout = 15000) => expect.poll(() => dialog(name).count(), { timeout }).toBe(1);
const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
const ready = () => expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);

async function pad(digits: string, enter: string) {
  for (const d of digits) await button(d).first().click();
  await button(enter).click();
}
async function scanAndSee(code: string, lines: number) {
  await page.evaluate(sendBurst, code);
  await expect.poll(() => page.locator(".ledger-row").count()).toBe(lines);
}
async function payCash() {
  await page.keyboard.press("F9");
  await shown("Take payment");
  await page.keyboard.press("Enter");
  await shown("Sale complete");
  await page.keyboard.press("Enter");
  await ready();
}
async function openHelp() {
  await page.keyboard.press("F10");
  await shown("Shift menu");
  await dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await shown("Back office sign-in");
  await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
  await page.keyboard.press("Enter");
  await shown("Back office");
  await button(/^Help & feedback/).click();
}

test("the lane boots with the support service of its configuration file, and the cashier opens the till", async () => {
  await page.goto(`${host.base}/?token=${host.token}`);
  await shown("Sign in", 30000);
  // Set as a store sets it: in the file itself.
  const file = join(host.dataDir, "lane.config.json");
  const cfg = JSON.parse(readFileSync(file, "utf8")) as Record<string, any>;
  writeFileSync(file, JSON.stringify({ ...cfg, controlCentre: { url: support.base, share: true } }));
  await page.reload();
  await shown("Sign in", 30000);
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await button(/^Open shift with /).click();
  await ready();
});

test("broken support answers: the panel shows what it can read, the log names what it left out, the lane sells on", async () => {
  await openHelp();
  const notes = page.getByRole("note");
  await expect.poll(() => notes.allTextContents(), { timeout: 15000 }).toEqual(["\u{1F4E3} Body sent as an object", "\u{1F4E3} WholeRead in full"]);
  await button(/^My messages/).click();
  await expect.poll(() => page.getByRole("button", { name: /^#4\d / }).allTextContents(), { timeout: 15000 }).toEqual([
    expect.stringMatching(/^#41 Printer new reply/),
    expect.stringMatching(/^#42 Scale/),
  ]);
  await button(/^#41 /).click();
  await expect.poll(() => page.getByRole("textbox", { name: "Reply" }).count()).toBe(1);
  expect(await page.locator(".bubble").count()).toBe(0);
  await button(/^#42 /).click();
  await expect.poll(() => page.getByText("Recalibrate it").count()).toBe(1);
  await page.screenshot({ path: `${shots}help-broken-answers-1366.png` });
  await expect.poll(log).toMatch(/\[WARN\] ui: support: the answer to \/v1\/heartbeat held 2 unreadable part\(s\)/);
  await expect.poll(log).toMatch(/\[WARN\] ui: support: the answer to \/v1\/inbox held 2 unreadable part\(s\)/);

  await button("Sign out & close").click();
  await ready();
  await scanAndSee(demoEan13(0), 1);
  await payCash();
});

test("a workspace that fails to draw leaves a card and a log line, and closes back to a lane that sells", async () => {
  // Every contact time the help panel shows (day, short month and time, no year: a form only the
  // panel uses) now throws, as a fault inside the panel would; the lane's own clock goes on.
  await page.evaluate(() => {
    const proto = Intl.DateTimeFormat.prototype;
    const saved = Object.getOwnPropertyDescriptor(proto, "format")!;
    (window as any).posSavedFormat = saved;
    Object.defineProperty(proto, "format", {
      configurable: true,
      get(this: Intl.DateTimeFormat) {
        const options = this.resolvedOptions();
        if (options.month === "short" && options.year === undefined) {
          return () => {
            throw new Error("probe: this date cannot be shown");
          };
        }
        return saved.get!.call(this);
      },
    });
  });
  await openHelp();
  const card = page.getByRole("region", { name: "Back office" }).getByRole("alert");
  await expect.poll(() => textNow(card), { timeout: 15000 }).toBe(
    "This screen stopped because of an errorprobe: this date cannot be shownThe till is still selling: close this screen and carry on. The details are in the log.",
  );
  await page.screenshot({ path: `${shots}workspace-failed-1366.png` });
  await expect.poll(log).toMatch(/\[ERROR\] ui: screen failed: Back office: probe: this date cannot be shown\\n/);
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Close");
  await button("Close").click();
  await ready();
  await page.evaluate(() => void Object.defineProperty(Intl.DateTimeFormat.prototype, "format", (window as any).posSavedFormat));
  await scanAndSee(demoEan13(1), 1);
  await payCash();
});

test("the lane's screen that fails to draw keeps its sale: Try again brings it back to be paid", async () => {
  await scanAndSee(demoEan13(0), 1);
  await page.evaluate(() => {
    (window as any).posSavedScroll = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = () => {
      throw new Error("probe: the ledger cannot scroll");
    };
  });
  await page.evaluate(sendBurst, demoEan13(1));
  const card = page.getByRole("region", { name: "Till" }).getByRole("alert");
  await expect.poll(() => textNow(card), { timeout: 15000 }).toBe(
    "The till screen stopped because of an errorprobe: the ledger cannot scrollThe sale on the till is kept. The details are in the log.Try again",
  );
  await page.screenshot({ path: `${shots}lane-failed-1366.png` });
  await expect.poll(log).toMatch(/\[ERROR\] ui: screen failed: Till: probe: the ledger cannot scroll\\n/);
  await page.evaluate(() => void (Element.prototype.scrollIntoView = (window as any).posSavedScroll));
  await button("Try again").click();
  await expect.poll(() => page.locator(".ledger-row").count()).toBe(2);
  await payCash();
  expect(log()).not.toMatch(/boot failed|\[ERROR\] ui: script:/);
});
