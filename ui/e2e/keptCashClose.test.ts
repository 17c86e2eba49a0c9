// A Z counts the cash of its own shift: while a sale put aside on the lane (kept for its cashier at
// a switch of cashier, or suspended after a restart gave it back) holds cash taken, Close shift
// waits, says which sale and what to do, and counts or writes nothing. Recalled and finished, the
// cash is on the shift's record and the Z balances, as does the next shift's. Chromium over the
// real host, as a cashier walks it.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { formatStoreTime } from "../src/core/time/storeTime";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { checkpoint, killed, ledger, ORVI, scan, SEFI, selling, signedIn, toasts } from "./support/lanePages";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const CASH_SAID = "GH₵2.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";
const TOMATO_PASTE = demoEan13(3); // GH₵11.50
/** The opening float, GH₵320.00, and the cash of the one sale, GH₵11.50, counted. */
const DRAWER_AFTER_SALE = { "GH₵50": 6, "GH₵20": 1, "GH₵10": 1, "GH₵1": 1, "50p": 1 };
const FLOAT = { "GH₵50": 4, "GH₵10": 10, "GH₵1": 20 };

let browser: Browser;
let shown: Page | undefined;
let host: RunningHost | undefined;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
showPageOnFailure(() => shown, () => (host ? readFileSync(host.logFile, "utf8").split("\n") : []));

const query = <T>(h: RunningHost, sql: string) => h.call<T[]>("/api/db/query", { sql, params: [] });
/** What a close writes: the till sessions by status, the Z reports, and the audit trail's length. */
const closeRecords = async (h: RunningHost) => ({
  sessions: (await query<{ status: string }>(h, "SELECT status FROM till_session ORDER BY opened_at")).map((r) => r.status),
  z: (await query(h, "SELECT 1 FROM shift_report WHERE kind = 'Z'")).length,
  audit: (await query<{ n: number }>(h, "SELECT COUNT(*) AS n FROM audit_log"))[0]!.n,
});

/** The close's refusal, naming Sefi's put-aside sale by the time the Recall list shows for it. */
async function waitText(h: RunningHost) {
  const [row] = await query<{ suspended_at: number }>(h, "SELECT suspended_at FROM suspended_cart");
  const at = formatStoreTime(row!.suspended_at, "time", "Africa/Accra");
  return `The shift cannot close yet: Sefi's sale of ${at} holds GH₵2.00 cash taken. Recall it with F7 and finish it, or void it and give the cash back.`;
}

/** On the take-payment step: GH₵2.00 handed over in cash, which the sale shows taken. */
async function twoCedisCash(page: Page) {
  const lane = lanePage(page);
  await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
  await lane.shown("Cash received");
  await page.keyboard.type("200");
  await expect.poll(() => textNow(lane.dialog("Cash received").locator(".due"))).toBe("GH₵2.00");
  await page.keyboard.press("Enter");
  await lane.shown("Take payment");
  await expect.poll(() => page.locator(".tender-chip").allTextContents()).toEqual(["Cash GH₵2.00"]);
}

/** Tomato Paste rung up and GH₵2.00 cash taken for it. */
async function cashTaken(page: Page) {
  await scan(page, TOMATO_PASTE, 1);
  await page.keyboard.press("F9");
  await lanePage(page).shown("Take payment");
  await twoCedisCash(page);
}

/** The put-aside sale recalled from F7, its cash entered again as it says, and the rest paid exact. */
async function recalledAndFinished(page: Page) {
  const lane = lanePage(page);
  await page.keyboard.press("F7");
  await lane.shown("Recall a suspended sale");
  await lane.dialog("Recall a suspended sale").locator(".recall-cart").click();
  await expect.poll(() => ledger(page)).toEqual(["Tomato Paste 400g"]);
  await expect.poll(() => toasts(page)).toContain(`Sale recalled. ${CASH_SAID}`);
  await page.keyboard.press("F9");
  await lane.shown("Take payment");
  await twoCedisCash(page);
  await lane.dialog("Take payment").getByRole("button", { name: "Exact GH₵9.50" }).click();
  await lane.dialog("Sale complete").getByRole("button", { name: /^Next customer/ }).click();
  await lane.ready();
}

const menu = async (page: Page) => {
  await page.keyboard.press("F10");
  await lanePage(page).shown("Shift menu");
};
const closeTile = (page: Page) => lanePage(page).dialog("Shift menu").getByRole("button", { name: /^Close shift/ });
const menuAlert = (page: Page) => textNow(lanePage(page).dialog("Shift menu").getByRole("alert"));

/** Counts the drawer as given and submits it: the Z report's cash drawer, label and value. */
async function closedWith(page: Page, count: Record<string, number>) {
  for (const [label, pieces] of Object.entries(count)) await page.getByLabel(`${label} count`, { exact: true }).fill(String(pieces));
  await lanePage(page).button(/^Submit count/).click();
  await expect.poll(() => textNow(page.locator(".report h3"))).toMatch(/^Z report No\. \d{5} · /);
  const rows = await page.locator(".report-row").evaluateAll((all) => all.map((r) => [...r.querySelectorAll("span")].map((s) => s.textContent).join(" ")));
  return rows.slice(rows.findIndex((r) => r.startsWith("Opening float")), rows.findIndex((r) => r.startsWith("Voided items")));
}

/** The cash drawer of a Z that balances on the float and `cashSales`. */
const balanced = (cashSales: string, drawer: string) => ["Opening float GH₵320.00", `+ Cash sales ${cashSales}`, `Expected in drawer ${drawer}`, `Counted ${drawer}`, "Variance GH₵0.00"];

test("a sale kept at Switch cashier with GH₵2.00 cash: the close waits, at the menu and at its own confirm, until the sale is recalled and finished; then this Z and the next balance", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-kept-cash-"));
  try {
    host = await startHost({ home });
    const h = host;
    const { page, lane } = await signedIn(browser, h, SEFI);
    shown = page;
    await selling(page);
    await cashTaken(page);

    // Locked, "Switch cashier": Orvi signs in on the same page; Sefi's sale is kept for her.
    await menu(page);
    await lane.dialog("Shift menu").getByRole("button", { name: /^Lock screen/ }).click();
    await lane.dialog("Screen locked").getByRole("button", { name: "Switch cashier" }).click();
    await lane.shown("Sign in");
    await lane.pad(ORVI.code, "Next");
    await lane.pad(ORVI.pin, "Sign in");
    await lane.ready();
    expect(await lane.rows()).toBe(0);
    const before = await closeRecords(h);
    const waits = await waitText(h);

    // The menu says which sale holds the cash and what to do; Close shift waits.
    await menu(page);
    await expect.poll(() => menuAlert(page)).toBe(waits);
    expect(await closeTile(page).isDisabled()).toBe(true);
    expect(await textNow(closeTile(page).locator("small"))).toBe("a kept sale holds cash");
    await page.screenshot({ path: `${shots}close-waits-kept-cash-1366.png` });

    // Put aside again after the close was opened (as another page of the lane would): its confirm
    // reads the lane again, and counts and writes nothing.
    const [kept] = await query<Record<string, unknown>>(h, "SELECT * FROM suspended_cart");
    await h.call("/api/db/batch", { statements: [{ sql: "DELETE FROM suspended_cart", params: [] }] });
    await page.keyboard.press("Escape");
    await lane.gone("Shift menu");
    await menu(page);
    await expect.poll(() => textNow(closeTile(page).locator("small"))).toBe("blind count, Z report");
    await closeTile(page).click();
    await expect.poll(() => page.getByText("Close shift: count the drawer").count()).toBe(1);
    const columns = Object.keys(kept!);
    await h.call("/api/db/batch", {
      statements: [{ sql: `INSERT INTO suspended_cart (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`, params: Object.values(kept!) }],
    });
    await page.getByLabel("GH₵50 count", { exact: true }).fill("7");
    await lane.button(/^Submit count/).click();
    // Back at the menu, which says why.
    await expect.poll(() => menuAlert(page)).toBe(waits);
    expect(await closeTile(page).isDisabled()).toBe(true);
    expect(await closeRecords(h)).toEqual(before);

    // Recalled from F7, its cash entered again and finished: the close goes on, and balances.
    await page.keyboard.press("Escape");
    await lane.gone("Shift menu");
    await recalledAndFinished(page);
    await menu(page);
    await expect.poll(() => textNow(closeTile(page).locator("small"))).toBe("blind count, Z report");
    expect(await menuAlert(page)).toBeNull();
    await closeTile(page).click();
    expect(await closedWith(page, DRAWER_AFTER_SALE)).toEqual(balanced("GH₵11.50", "GH₵331.50"));
    await lane.button("Done").click();

    // The next shift has no carry: its Z balances on its float alone.
    await lane.button(/^Open shift with/).click();
    await lane.ready();
    await menu(page);
    await closeTile(page).click();
    expect(await closedWith(page, FLOAT)).toEqual(balanced("GH₵0.00", "GH₵320.00"));
    expect(await closeRecords(h)).toMatchObject({ sessions: ["closed", "closed"], z: 2 });
    expect(await query(h, "SELECT 1 FROM suspended_cart")).toEqual([]);
  } finally {
    await host?.stop();
    host = undefined;
    rmSync(home, { recursive: true, force: true });
  }
});

test("a sale given back by a restart with GH₵2.00 cash and suspended: the close waits until it is recalled and finished, then balances", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-kept-cash-"));
  try {
    const first = await startHost({ home });
    host = first;
    const sefi = await signedIn(browser, first, SEFI);
    shown = sefi.page;
    await selling(sefi.page);
    await cashTaken(sefi.page);
    await expect.poll(async () => (await query<{ payload_json: string }>(first, "SELECT payload_json FROM cart_checkpoint")).map((r) => JSON.parse(r.payload_json).taken)).toEqual([[{ kind: "cash", amount: 200 }]]);
    await killed(first);
    await sefi.page.close();

    host = await startHost({ home });
    const h = host;
    const { page, lane } = await signedIn(browser, h, SEFI);
    shown = page;
    await expect.poll(() => ledger(page)).toEqual(["Tomato Paste 400g"]);
    await expect.poll(() => toasts(page)).toContain(`The sale in progress was restored after a restart. ${CASH_SAID}`);
    await page.keyboard.press("F6");
    await expect.poll(() => lane.rows()).toBe(0);
    expect(await checkpoint(h)).toEqual([]);
    const before = await closeRecords(h);

    await menu(page);
    await expect.poll(() => menuAlert(page)).toBe(await waitText(h));
    expect(await closeTile(page).isDisabled()).toBe(true);
    await page.screenshot({ path: `${shots}close-waits-suspended-cash-1366.png` });
    expect(await closeRecords(h)).toEqual(before);

    await page.keyboard.press("Escape");
    await lane.gone("Shift menu");
    await recalledAndFinished(page);
    await menu(page);
    await closeTile(page).click();
    expect(await closedWith(page, DRAWER_AFTER_SALE)).toEqual(balanced("GH₵11.50", "GH₵331.50"));
  } finally {
    await host?.stop();
    host = undefined;
    rmSync(home, { recursive: true, force: true });
  }
});
