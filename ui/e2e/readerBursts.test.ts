// Readers never press or submit, with real key input in Chromium and each burst stalled as a busy
// machine's sender stalls it: unknown, locked, own, another cashier's, an administrator's and a
// supervisor's badges on the lane's approval and on "Payment result unknown" fill, replace or are
// told, and their Enter sends and parks nothing; scans and badges over a typed amount or deduction
// leave it as typed, and the notice says what it holds. Space ticks the refund's boxes.
import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage, openWithShortCardTimeout } from "./support/lanePage";
import { readerScan } from "./support/readerKeys";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const RICE = demoEan13(0);
const UNKNOWN = "0BADBADB";
const OWN = "04C7E1F9";
const OTHER_CASHIER = "0492B6DA";
const SUPERVISOR = "04E83F51";
const ADMIN = "045B9C27";

let host: RunningHost;
let browser: Browser;
let page: Page;
let lane: ReturnType<typeof lanePage>;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  lane = lanePage(page);
  await openWithShortCardTimeout(page, host);
  await lane.pad("101", "Next");
  await lane.pad("7639", "Sign in");
  await lane.dialog("Open shift").waitFor({ timeout: 120000 });
  await lane.button(/^Open shift with/).click();
  await page.getByText("Ready for the next customer").waitFor({ timeout: 120000 });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const query = <T>(sql: string, params: unknown[] = []) => host.call<T[]>("/api/db/query", { sql, params });
const count = async (sql: string) => (await query<{ n: number }>(sql))[0]!.n;
const toast = () => textNow(page.locator(".toast"));
const holder = () => textNow(page.locator(".badge-holder"));
const sent = () => count("SELECT COUNT(*) AS n FROM audit_log WHERE action IN ('auth.unknown', 'auth.failed', 'auth.login', 'payment.resolved_manually', 'line.void')");

/** A person reaches for the reader some time after their last key, longer than any stall: a burst is stamped from then. */
const REACHED = 300;

/** Each read stalled differently: after a few keys, late in the burst, twice, and before its Enter. */
const STALLS: Array<Array<[number, number]>> = [[[2, 90]], [[4, 60]], [[6, 120], [7, 40]], [[8, 100]], [[1, 80], [5, 50]]];

/** Bemi, the administrator, locked out by wrong PINs, or free again. */
const lockAdmin = (locked: boolean) =>
  locked
    ? query("INSERT INTO auth_failure (employee_id, failures, locked_until, updated_at) VALUES ('emp-bemi', 5, ?, ?)", [Date.now() + 3_600_000, Date.now()])
    : query("DELETE FROM auth_failure WHERE employee_id = 'emp-bemi'");

/** The badges read on a step that asks for a supervisor, with what each must leave: what is said, and whose badge the field then holds. */
function badgesOnApproval(then: string) {
  return [
    { code: UNKNOWN, said: "A scan was read: tap a supervisor's badge or type code:PIN.", holds: null },
    { code: ADMIN, locked: true, said: "Bemi's badge was read: Bemi cannot approve this.", holds: null },
    { code: OWN, said: "Your own badge was read: you cannot approve your own request.", holds: null },
    { code: OTHER_CASHIER, said: "A cashier's badge was read (Orvi): a cashier cannot approve this.", holds: null },
    { code: ADMIN, said: `A badge was read into Supervisor approval: ${then}`, holds: "Badge of Bemi (admin)" },
    { code: SUPERVISOR, said: `A badge was read into Supervisor approval: ${then}`, holds: "Badge of Naru (supervisor)" },
  ];
}

/**
 * Reads each badge stalled, waits for what it must say, and checks the field holds the last one that
 * filled it, replaced, never joined. A badge that fills the field is said in a toast; one that fills
 * nothing where `refused` reads it (the step's own alert, or the toast too).
 */
async function readEach(field: ReturnType<Page["getByLabel"]>, then: string, refused: () => Promise<string | null> = toast) {
  let filled = "";
  for (const [i, badge] of badgesOnApproval(then).entries()) {
    await lockAdmin(badge.locked === true);
    await readerScan(page, badge.code, undefined, STALLS[i % STALLS.length]);
    if (badge.holds) {
      filled = badge.code;
      await expect.poll(holder).toBe(badge.holds);
    }
    await expect.poll(badge.holds ? toast : refused).toBe(badge.said);
    expect(await field.inputValue()).toBe(filled);
  }
}

test("on the void's approval every badge, each stalled, fills, replaces or is told, and its Enter approves nothing; Approve then voids once", async () => {
  await lane.burst(RICE);
  await expect.poll(lane.rows).toBe(1);
  const before = await sent();
  await page.keyboard.press("F3");
  await lane.shown("Supervisor approval");
  const field = lane.dialog("Supervisor approval").getByLabel("Supervisor code:PIN or badge");
  await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
  await readEach(field, "press Approve.", () => textNow(lane.dialog("Supervisor approval").getByRole("alert")));
  expect(await sent()).toBe(before);
  expect(await page.locator(".ledger-row.voided").count()).toBe(0);
  await lane.button("Approve").click();
  await lane.gone("Supervisor approval");
  await expect.poll(() => page.locator(".ledger-row.voided").count()).toBe(1);
  expect(await query("SELECT approver_id FROM audit_log WHERE action = 'line.void'")).toEqual([{ approver_id: "emp-naru" }]);
});

test("on Payment result unknown, its focus on Park sale, every badge, each stalled, fills, replaces or is told: nothing parked, nothing settled, until Customer WAS charged", async () => {
  await lane.button("Demo tools").click();
  await lane.button("Link lost").click();
  await lane.button("Close").click();
  const rows = await lane.rows();
  await lane.burst(RICE);
  await expect.poll(lane.rows).toBe(rows + 1);
  await page.keyboard.press("F9");
  await lane.dialog("Take payment").getByRole("button", { name: /^Card insert/ }).click();
  await lane.shown("Payment result unknown", 30000);
  await expect.poll(lane.focused).toMatch(/^Park sale/);
  const before = await sent();
  const field = lane.dialog("Payment result unknown").getByLabel("Supervisor code:PIN or badge");
  await readEach(field, "confirm what happened to the payment.");
  expect(await sent()).toBe(before);
  expect(await count("SELECT COUNT(*) AS n FROM pending_confirmation")).toBe(0);
  expect(await lane.dialog("Payment result unknown").count()).toBe(1);
  await lane.button("Customer WAS charged").click();
  await lane.shown("Sale complete");
  expect(await query("SELECT approver_id FROM audit_log WHERE action = 'payment.resolved_manually'")).toEqual([{ approver_id: "emp-naru" }]);
  await lane.button(/^Next customer/).click();
  await lane.ready();
  await lane.button("Demo tools").click();
  await lane.button("Approve").click();
  await lane.button("Close").click();
});

test("a Paid in of 1200 typed by hand keeps it through scans and badges stalled in its amount, says what it holds, and records GH₵1,200.00", async () => {
  await page.keyboard.press("F10");
  await lane.shown("Shift menu");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Paid in/ }).click();
  const amount = lane.dialog("Shift menu").getByLabel("Amount (GH₵)");
  await amount.focus();
  await page.keyboard.type("1200", { delay: 120 });
  await expect.poll(() => amount.inputValue()).toBe("1200");
  const notice = () => textNow(lane.dialog("Shift menu").locator(".notice-amber"));
  // Each read says something other than the one before: the notice that shows is its own.
  for (const [i, code] of [RICE, SUPERVISOR, RICE].entries()) {
    await readerScan(page, code, undefined, STALLS[i], Date.now() + REACHED);
    const said = code === SUPERVISOR ? "A badge was read into Supervisor approval: check the amount, then press Record." : "A scan was read: the amount holds 1200. Check it, then press Record.";
    await expect.poll(notice).toBe(said);
    expect(await amount.inputValue()).toBe("1200");
  }
  await page.screenshot({ path: new URL("../../build/screenshots/paid-in-after-bursts-1366.png", import.meta.url).pathname });
  await page.keyboard.press("Enter");
  await expect.poll(() => textNow(lane.dialog("Shift menu").getByRole("status"))).toBe("Paid in of GH₵1,200.00 recorded.");
  expect(await query("SELECT kind, amount FROM cash_movement WHERE kind = 'paid_in'")).toEqual([{ kind: "paid_in", amount: 120000 }]);
  await page.keyboard.press("Escape");
  await lane.gone("Shift menu");
});

test("a refund's deduction of 2 typed by hand keeps it through scans and badges stalled in it, and the notice says what it holds", async () => {
  await lane.burst(RICE);
  await expect.poll(lane.rows).toBe(1);
  await page.keyboard.press("F9");
  await lane.shown("Take payment");
  await page.keyboard.press("Enter");
  await lane.shown("Sale complete");
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await lane.dialog("Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");
  await lane.ready();
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Refund/ }).click();
  const screen = page.getByRole("region", { name: "Refund" });
  await screen.getByLabel("Receipt number (type or scan the receipt barcode)").fill(receiptNo);
  await page.keyboard.press("Enter");
  await screen.getByRole("checkbox", { name: /^Return / }).check();
  const deduction = screen.getByLabel("Other deduction (GH₵)");
  await deduction.focus();
  await page.keyboard.type("2", { delay: 120 });
  await expect.poll(() => deduction.inputValue()).toBe("2");
  const notice = () => textNow(screen.locator(".notice-amber"));
  for (const [i, code] of [RICE, SUPERVISOR, RICE, OTHER_CASHIER].entries()) {
    await readerScan(page, code, undefined, STALLS[i], Date.now() + REACHED);
    const said =
      code === RICE
        ? "A scan was read: Other deduction holds 2. To refund another receipt, press Other receipt, then scan it."
        : code === SUPERVISOR
          ? "A badge was read into Supervisor approval: check the refund, then press Refund."
          : "A cashier's badge was read (Orvi): a cashier cannot approve this.";
    await expect.poll(notice).toBe(said);
    expect(await deduction.inputValue()).toBe("2");
  }
  expect(await screen.getByLabel("Supervisor code:PIN or badge").inputValue()).toBe(SUPERVISOR);
  expect(await count("SELECT COUNT(*) AS n FROM sale WHERE kind = 'return'")).toBe(0);

  // Space ticks a box under the reader's capture as anywhere else.
  for (const box of [screen.getByRole("checkbox", { name: /^Return / }), screen.getByRole("checkbox", { name: "Put items back into stock" })]) {
    const was = await box.isChecked();
    await box.focus();
    await page.keyboard.press("Space");
    await expect.poll(() => box.isChecked()).toBe(!was);
    await page.keyboard.press("Space");
    await expect.poll(() => box.isChecked()).toBe(was);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/refund-deduction-after-bursts-1366.png", import.meta.url).pathname });
});

/** A reader's keys a few milliseconds apart, as the readers send them, stamped from a moment after the last key typed. */
const read = (code: string) => readerScan(page, code, undefined, [], Date.now() + REACHED, 4);
const SIX = "123456";
const THIRTEEN = "6031000137117";
const NEW_BADGE = "04AB12CD";
/** A valid EAN-13 that no product has yet. */
const NEW_CODE = "6009990000018";
const said = (code: string) => (code === SUPERVISOR || code === NEW_BADGE ? "A badge was read: nothing was entered." : `A scan was read (${code}): nothing was entered.`);
const written = () => query("SELECT (SELECT COUNT(*) FROM price) AS prices, (SELECT COUNT(*) FROM stock_movement) AS stock, (SELECT COUNT(*) FROM audit_log) AS audits");
const boNotice = () => textNow(lane.dialog("Back office").locator(".notice-amber"));

/** Reads 6 digits, a supervisor's badge and 13 digits into the field: each time it keeps what it held and the notice says what was read. */
async function readsInto(field: ReturnType<Page["getByLabel"]>) {
  await field.focus();
  const held = await field.inputValue();
  for (const code of [SIX, SUPERVISOR, THIRTEEN]) {
    await read(code);
    await expect.poll(boNotice).toBe(said(code));
    expect(await field.inputValue()).toBe(held);
  }
}

test("in the back office a burst typed into a price, a cost, a count, a name, a note or a PIN is taken back out, and its Enter presses nothing; the search, a product's barcodes and an employee's badge take theirs", async () => {
  const refund = page.getByRole("region", { name: "Refund" });
  if ((await refund.count()) > 0) await refund.getByRole("button", { name: "Close" }).click();
  await lockAdmin(false);
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.shown("Back office sign-in");

  // "90" typed, then a badge tapped: the badge is read as one, what was typed stays.
  const credential = page.getByLabel("Employee code:PIN, or tap badge");
  await page.keyboard.type("90", { delay: 120 });
  await read(OTHER_CASHIER);
  await expect.poll(() => textNow(lane.dialog("Back office sign-in").getByRole("alert"))).toBe("A badge was read: This person has no back-office rights.");
  expect(await credential.inputValue()).toBe("90");
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-signin-badge-read-1366.png", import.meta.url).pathname });
  await read(ADMIN);
  await lane.shown("Back office");

  const before = await written();
  const search = page.getByLabel("Search products");
  await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
  await read(RICE);
  await expect.poll(() => search.inputValue()).toBe(RICE);
  const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
  await expect.poll(() => rows.count()).toBe(2);
  await rows.nth(1).click();
  const editor = page.getByRole("region", { name: "Product editor" });
  for (const label of ["Name", "Selling price (GH₵, tax incl.)", "Cost price (GH₵)", "Counted on shelf (each)", "Note"]) await readsInto(editor.getByLabel(label, { exact: true }));
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-burst-in-note-1366.png", import.meta.url).pathname });
  expect(await written()).toEqual(before);
  expect(await editor.getByRole("button", { name: "Record" }).isDisabled()).toBe(true);
  expect(await editor.locator('[role="status"], [role="alert"]').count()).toBe(0);

  // The barcodes take a scan on a line of its own, and Save enrols it.
  const codes = editor.getByLabel("Barcodes / PLU (one per line — scan to add)");
  await codes.focus();
  const had = await codes.inputValue();
  await read(NEW_CODE);
  await expect.poll(() => codes.inputValue()).toBe(`${had}\n${NEW_CODE}`);
  expect(await written()).toEqual(before);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
  expect(await query("SELECT product_id FROM product_code WHERE code = ?", [`0${NEW_CODE}`])).toEqual([{ product_id: "rice5" }]);

  // A new employee: the PIN and the number take no burst, the badge field takes the badge, and Save enrols it.
  await lane.button("Staff").click();
  await lane.button("New employee").click();
  const staff = page.getByRole("region", { name: "Employee editor" });
  for (const label of ["PIN", "Employee number", "First name"]) await readsInto(staff.getByLabel(label, { exact: true }));
  const badge = staff.getByLabel("Badge (tap on reader to assign)");
  await badge.focus();
  await read(NEW_BADGE);
  await expect.poll(() => badge.inputValue()).toBe(NEW_BADGE);
  expect(await staff.getByLabel("PIN", { exact: true }).inputValue()).toBe("");
  await staff.getByLabel("Employee number").fill("4321");
  await staff.getByLabel("First name").fill("Kofi");
  await staff.getByLabel("PIN", { exact: true }).fill("2580");
  await staff.getByLabel("Repeat PIN").fill("2580");
  await staff.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(staff.getByRole("status")), { timeout: 15000 }).toBe("Saved.");
  expect(await query("SELECT code, badge_uid_hash IS NOT NULL AS badged FROM employee WHERE code = '4321'")).toEqual([{ code: "4321", badged: 1 }]);
  await page.screenshot({ path: new URL("../../build/screenshots/backoffice-staff-badge-read-1366.png", import.meta.url).pathname });
  await lane.button("Sign out & close").click();
  await lane.ready();
});

test("over Lookup a badge is said as a badge; a movement within the cashier's own limit takes not their own badge, and its refusal goes once the amount is corrected", async () => {
  await page.keyboard.press("F1");
  await lane.shown("Find an item");
  await read(SUPERVISOR);
  await expect.poll(toast).toBe("A badge was read: finish the open step first.");
  await read(RICE);
  await expect.poll(toast).toBe("Finish the open step before scanning");
  await page.keyboard.press("Escape");
  await lane.gone("Find an item");

  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Paid in/ }).click();
  const menu = lane.dialog("Shift menu");
  const amount = menu.getByLabel("Amount (GH₵)");
  await amount.focus();
  await page.keyboard.type("5,5", { delay: 120 });
  await page.keyboard.press("Enter");
  await expect.poll(() => textNow(menu.getByRole("alert"))).toMatch(/^Enter an amount/);
  await read(OWN);
  await expect.poll(() => textNow(menu.locator(".notice-amber"))).toBe("Your own badge was read: no supervisor is needed for this amount.");
  expect(await menu.getByLabel(/^Supervisor approval/).inputValue()).toBe("");
  await amount.fill("5.5");
  await expect.poll(() => menu.getByRole("alert").count()).toBe(0);
  await page.screenshot({ path: new URL("../../build/screenshots/paid-in-own-badge-1366.png", import.meta.url).pathname });
  expect(await count("SELECT COUNT(*) AS n FROM cash_movement WHERE amount = 550")).toBe(0);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await lane.gone("Shift menu");
});
