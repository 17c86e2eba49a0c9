// A lane sells from one page at a time: two pages of one development server, two cashiers. The
// second is told the lane is open elsewhere and may take it over; the first then stops selling.
// The lane's one cart checkpoint is the selling page's, and after a kill -9 it goes back only to
// the cashier whose sale it was.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const SEFI = { code: "101", pin: "7639" };
const ORVI = { code: "102", pin: "8537" };
const ELSEWHERE = "This lane is open on another page";
const TAKEN = "This lane was taken over on another page";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

/** A cashier signed in on a new page of the lane; the page shows whatever the lane then shows. */
async function signedIn(host: RunningHost, who: { code: string; pin: string }) {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(`${host.base}/?token=${host.token}`);
  const lane = lanePage(page);
  await lane.shown("Sign in", 30000);
  await lane.pad(who.code, "Next");
  await lane.pad(who.pin, "Sign in");
  return { page, lane };
}

/** Waits for the till: the shift opened on the way when none is open. */
async function selling(page: Page) {
  const open = page.getByRole("button", { name: /^Open shift with / });
  const ready = page.getByText("Ready for the next customer");
  await expect.poll(async () => (await open.count()) + (await ready.count()) + (await page.locator(".ledger-row").count()), { timeout: 30000 }).toBeGreaterThan(0);
  if ((await open.count()) === 1) await open.click();
  await expect.poll(async () => (await ready.count()) + (await page.locator(".ledger-row").count())).toBeGreaterThan(0);
}

async function scan(page: Page, code: string, rows: number) {
  await lanePage(page).burst(code);
  await expect.poll(() => lanePage(page).rows()).toBe(rows);
}

const ledger = (page: Page) => page.locator(".ledger-row .name").allTextContents();

const checkpoint = async (host: RunningHost) =>
  (await host.call<Array<{ payload_json: string }>>("/api/db/query", { sql: "SELECT payload_json FROM cart_checkpoint", params: [] })).map(
    (r) => (JSON.parse(r.payload_json) as { suspendedBy: string; lines: unknown[] }).suspendedBy,
  );

const journal = async (host: RunningHost) =>
  (await host.call<Array<{ status: string }>>("/api/db/query", { sql: "SELECT status FROM payment_journal", params: [] })).map((r) => r.status);

async function killed(host: RunningHost) {
  const exited = new Promise((r) => host.process.once("exit", r));
  host.process.kill("SIGKILL");
  await exited;
}

test("the second page is told the lane is open elsewhere and takes it over; the first stops, says so, and can take it back", async () => {
  const host = await startHost();
  try {
    const first = await signedIn(host, SEFI);
    await selling(first.page);
    await scan(first.page, demoEan13(0), 1);
    // Part paid by card, the rest still due: the card payment is open in the journal.
    await first.page.getByRole("button", { name: "Demo tools" }).click();
    const tools = first.page.getByRole("complementary", { name: "Demo tools" });
    await tools.getByRole("button", { name: "Partial", exact: true }).click();
    await tools.getByRole("button", { name: "Close" }).click();
    await first.page.keyboard.press("F9");
    await first.lane.shown("Take payment");
    await first.lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
    await expect.poll(() => journal(host)).toEqual(["partial"]);

    // The second page has booted and its cashier signed in: it settled nothing of the first page's sale.
    const second = await signedIn(host, ORVI);
    await second.lane.shown(ELSEWHERE);
    expect(await second.lane.rows()).toBe(0);
    expect(await journal(host)).toEqual(["partial"]);
    // The step reopened after the part payment has no default: the cashier chooses Exact.
    await first.lane.dialog("Take payment").getByRole("button", { name: /^Exact / }).click();
    await first.lane.shown("Sale complete");
    await first.page.keyboard.press("Enter");
    await first.lane.ready();
    expect(await journal(host)).toEqual(["settled"]);
    await scan(first.page, demoEan13(0), 1);
    await second.page.screenshot({ path: `${shots}lane-open-elsewhere-1366.png` });
    // What does not sell stays at hand: the back office and the X report, not the drawer or the close.
    await second.page.keyboard.press("F10");
    await second.lane.shown("Shift menu");
    const menu = second.lane.dialog("Shift menu");
    const enabled = (name: RegExp) => menu.getByRole("button", { name }).evaluate((b) => !(b as HTMLButtonElement).disabled);
    expect([await enabled(/^Back office/), await enabled(/^X report/), await enabled(/^Cash drop/), await enabled(/^Close shift/)]).toEqual([true, true, false, false]);
    await menu.getByRole("button", { name: "Back to till" }).click();
    await second.lane.gone("Shift menu");

    await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
    await second.lane.ready();
    await first.lane.shown(TAKEN);
    expect(await first.lane.rows()).toBe(0);
    await first.page.screenshot({ path: `${shots}lane-taken-over-1366.png` });
    await scan(second.page, demoEan13(1), 1);
    // The checkpoint is the selling page's cart, under its cashier.
    await expect.poll(() => checkpoint(host)).toEqual(["emp-orvi"]);

    await first.lane.dialog(TAKEN).getByRole("button", { name: "Take the lane back" }).click();
    await first.lane.ready();
    await second.lane.shown(TAKEN);
    // The cart the other page left is not this cashier's: she starts a new sale, and the lane's checkpoint is untouched until she scans.
    expect(await first.lane.rows()).toBe(0);
    await scan(first.page, demoEan13(2), 1);
    await expect.poll(() => checkpoint(host)).toEqual(["emp-sefi"]);
  } finally {
    await host.stop();
  }
});

test("kill -9 and restart: the selling page's cart goes back to its own cashier, and to no other", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-one-page-"));
  try {
    const before = await startHost({ home });
    const first = await signedIn(before, SEFI);
    await selling(first.page);
    await scan(first.page, demoEan13(0), 1);
    const second = await signedIn(before, ORVI);
    await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
    await second.lane.ready();
    await scan(second.page, demoEan13(1), 1);
    await scan(second.page, demoEan13(3), 2);
    const orvisSale = await ledger(second.page);
    await expect.poll(() => checkpoint(before)).toEqual(["emp-orvi"]);
    await killed(before);
    await second.lane.shown("This page has stopped selling");

    // Her own cashier signs in first: the sale is back on her screen.
    const again = await startHost({ home });
    const orvi = await signedIn(again, ORVI);
    await expect.poll(() => ledger(orvi.page)).toEqual(orvisSale);
    await expect.poll(() => textNow(orvi.page.locator(".toast"))).toBe("The sale in progress was restored after a restart.");
    const sefi = await signedIn(again, SEFI);
    await sefi.lane.shown(ELSEWHERE);
    await killed(again);

    // Another cashier signs in first: the sale is not hers. It waits under Recall for its own cashier.
    const last = await startHost({ home });
    try {
      const sefiFirst = await signedIn(last, SEFI);
      await selling(sefiFirst.page);
      await expect.poll(() => textNow(sefiFirst.page.locator(".toast"))).toBe(
        "The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7).",
      );
      expect(await sefiFirst.lane.rows()).toBe(0);
      await sefiFirst.page.screenshot({ path: `${shots}lane-restored-sale-kept-1366.png` });
      expect(await checkpoint(last)).toEqual([]);
      const kept = await last.call<Array<{ suspended_by: string }>>("/api/db/query", { sql: "SELECT suspended_by FROM suspended_cart", params: [] });
      expect(kept).toEqual([{ suspended_by: "emp-orvi" }]);

      const orviLater = await signedIn(last, ORVI);
      await orviLater.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
      await orviLater.lane.ready();
      await orviLater.page.keyboard.press("F7");
      await orviLater.lane.shown("Recall a suspended sale");
      await orviLater.lane.dialog("Recall a suspended sale").locator(".recall-cart").click();
      await expect.poll(() => ledger(orviLater.page)).toEqual(orvisSale);
    } finally {
      await last.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
