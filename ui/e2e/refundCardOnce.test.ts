// A card refund whose outcome the lane could not record, through the lane's own pages on the
// development server: the host killed while the terminal's answer is on its way, the return's
// write refused after the terminal paid, a decline whose record is refused, a terminal that never
// answers. The card is never
// asked twice; a supervisor settles the refund on the refund screen from the terminal's records,
// once the terminal's time-out has run on the page's clock, and afterwards the receipt shows its
// return or refunds in cash, with the audit chain whole.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Locator, Page, Route } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { AuditLog, type AuditRow } from "../src/core/db/auditLog";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { formatStoreTime } from "../src/core/time/storeTime";
import { paidUnrecordedDetail, timedOutDetail, unsettledDetail } from "../src/refund/refundRefusals";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { demoCardMode, lanePage, openReceipt, sell, settleByKeyboard, signIn, unsettledCard, wholeRefund } from "./support/refundPages";
import { readerScan } from "./support/readerKeys";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

const SUPERVISOR_BADGE = "04E83F51";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const batchHolding = (text: string) => (route: Route) => route.request().postData()?.includes(text) === true;
const refuse = (route: Route) =>
  route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: "database or disk is full" }) });

/** The electronic refund entries of the receipt's refunds, in order. */
async function electronicEntries(host: RunningHost, receiptNo: string) {
  const rows = await host.call<Array<{ action: string }>>("/api/db/query", {
    sql: "SELECT action FROM audit_log WHERE action LIKE 'refund.electronic%' AND json_extract(detail_json, '$.original') = ? ORDER BY seq",
    params: [receiptNo],
  });
  return rows.map((r) => r.action);
}

const returnsOf = async (host: RunningHost, receiptNo: string) =>
  (
    await host.call<Array<{ n: number; paid: number | null }>>("/api/db/query", {
      sql:
        "SELECT COUNT(*) AS n, -SUM((SELECT SUM(p.approved_amount) FROM payment p WHERE p.sale_id = r.id)) AS paid " +
        "FROM sale r JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ?",
      params: [receiptNo],
    })
  )[0];

async function chainVerifies(host: RunningHost) {
  const rows = await host.call<AuditRow[]>("/api/db/query", { sql: "SELECT * FROM audit_log ORDER BY seq", params: [] });
  expect(await AuditLog.verify(rows)).toEqual({ ok: true, count: rows.length });
}

/** Refunds the whole one-item receipt to the card; answers the screen and what it said. */
async function refundToCard(page: Page, receiptNo: string) {
  const { screen, action } = await wholeRefund(page, receiptNo, 1);
  await action.click();
  await expect.poll(() => textNow(screen.getByRole("alert")), { timeout: 20000 }).not.toBeNull();
  expect(await screen.getByRole("status").count()).toBe(0);
  return { screen, said: await textNow(screen.getByRole("alert")) };
}

/** Opens the receipt again and shows what is known of its unsettled refund. */
async function openAgain(page: Page, receiptNo: string) {
  const screen = await openReceipt(page, receiptNo);
  const { card } = unsettledCard(page);
  await expect.poll(() => card.count(), { timeout: 15000 }).toBe(1);
  const text = (await card.textContent()) ?? "";
  expect(text).toMatch(/Tender\s*Card/);
  // What the supervisor looks up in the terminal's records, for a tender whose answer is not recorded.
  if (text.includes("not recorded")) {
    expect(text).toMatch(/Key\s*[0-9a-f-]{36}/);
    expect(text).toMatch(/Approved by\s*Naru/);
  }
  expect(text).not.toMatch(/was sent|money went back/);
  expect(await screen.getByRole("button", { name: /^Refund GH₵/ }).count()).toBe(0);
  return { screen, card, text };
}

/** How long the demo lane waits for its card terminal. */
const CARD_TIMEOUT_MS = defaultLaneConfig("5a".repeat(32)).payments.cardTimeoutSeconds * 1000;

/**
 * While the terminal may still be answering the receipt's latest request, the card says so and
 * from when, and holds its choices, the supervisor's credential typed; then the page's clock is
 * moved past that time and the card offers them again.
 */
async function waitsForTerminal(page: Page, host: RunningHost, receiptNo: string) {
  const [asked] = await host.call<Array<{ at: number }>>("/api/db/query", {
    sql: "SELECT MAX(q.requested_at) AS at FROM refund_request q JOIN sale s ON s.id = q.original_sale_id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  const waiting = `The terminal may still be answering this refund, on this screen or another: it can be settled from ${formatStoreTime(asked!.at + CARD_TIMEOUT_MS, "dateTimeSeconds")}.`;
  const { card, credential } = unsettledCard(page);
  await expect.poll(async () => (await card.textContent()) ?? "").toContain(waiting);
  await credential.fill("900:9175");
  const buttons = card.getByRole("button");
  expect(await buttons.count()).toBeGreaterThan(0);
  expect(await buttons.evaluateAll((all) => all.map((b) => (b as HTMLButtonElement).disabled))).not.toContain(false);
  await credential.fill("");
  await page.clock.fastForward(CARD_TIMEOUT_MS);
  await expect.poll(async () => (await card.textContent()) ?? "").not.toContain("may still be answering");
  return waiting;
}

test("the host killed while the terminal's answer is on its way: after a restart the card is not asked again, and a supervisor records it paid back", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-refund-kill-"));
  try {
    const killed = await startHost({ home });
    const page = await lanePage(browser, killed);
    const receiptNo = await sell(page, [demoEan13(3)], "card");
    const arrived = new Promise<void>((reached) => void page.route("**/api/db/batch", (route) => (batchHolding("refund.electronic_sent")(route) ? reached() : route.continue())));
    const { action } = await wholeRefund(page, receiptNo, 1);
    await action.click();
    await arrived;
    await page.close();
    const exited = new Promise((r) => killed.process.once("exit", r));
    killed.process.kill("SIGKILL");
    await exited;

    const host = await startHost({ home });
    try {
      const again = await lanePage(browser, host, { clock: true });
      // The receipt offers no refund until the unsettled one is settled: the terminal is not asked again.
      const { text } = await openAgain(again, receiptNo);
      expect(text).toContain("its answer was never recorded: the money may have been paid back");
      await again.screenshot({ path: `${shots}refund-unsettled-waiting-1366.png` });
      await waitsForTerminal(again, host, receiptNo);
      await again.screenshot({ path: `${shots}refund-unsettled-1366.png` });
      await settleByKeyboard(again, "Paid back");
      const screen = again.getByRole("region", { name: "Refund" });
      await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: GH₵[\d.,]+ paid back\./);
      expect(await electronicEntries(host, receiptNo)).toEqual(["refund.electronic_requested", "refund.electronic_settled"]);
      expect(await returnsOf(host, receiptNo)).toMatchObject({ n: 1 });
      const [payment] = await host.call<Array<{ tender: string; entry_mode: string }>>("/api/db/query", {
        sql: "SELECT p.tender, p.entry_mode FROM payment p JOIN sale r ON r.id = p.sale_id JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ?",
        params: [receiptNo],
      });
      expect(payment).toEqual({ tender: "card", entry_mode: "integrated" });
      await chainVerifies(host);
    } finally {
      await host.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}, paced(180000));

test("the return's write refused after the terminal paid, and a decline whose record is refused: each settled on the screen, once", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host, { clock: true });

    // Paid back, and the return not written: the terminal's answer is known, so only "paid back" is offered.
    const paid = await sell(page, [demoEan13(2)], "card");
    await page.route("**/api/db/batch", (route) => (batchHolding("refund.completed")(route) ? refuse(route) : route.continue()));
    expect((await refundToCard(page, paid)).said).toBe(paidUnrecordedDetail("card"));
    await page.unroute("**/api/db/batch");
    await page.reload();
    await signIn(page);
    // Another page's view: nothing in memory, only what is stored.
    const known = await openAgain(page, paid);
    expect(known.text).toContain("The terminal answered that it paid this refund back, but the return was not written.");
    expect(await known.card.getByRole("button", { name: "Not paid back" }).count()).toBe(0);
    await waitsForTerminal(page, host, paid);
    await settleByKeyboard(page, "Paid back");
    await expect.poll(() => textNow(known.screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);
    expect(await electronicEntries(host, paid)).toEqual(["refund.electronic_requested", "refund.electronic_sent", "refund.electronic_settled"]);
    expect(await returnsOf(host, paid)).toMatchObject({ n: 1 });
    await known.screen.getByRole("button", { name: "Close" }).click();

    // Declined, and the decline not recorded: a supervisor records it not paid back; the receipt then refunds in cash.
    const declined = await sell(page, [demoEan13(4)], "card");
    await demoCardMode(page, "Decline");
    await page.route("**/api/db/batch", (route) => (batchHolding("refund.electronic_failed")(route) ? refuse(route) : route.continue()));
    const stopped = await refundToCard(page, declined);
    expect(stopped.said).toBe(unsettledDetail("card"));
    await page.unroute("**/api/db/batch");
    await expect.poll(() => unsettledCard(page).card.count()).toBe(1);
    await page.screenshot({ path: `${shots}refund-unsettled-declined-1366.png` });
    await waitsForTerminal(page, host, declined);
    await settleByKeyboard(page, "Not paid back");
    const screen = page.getByRole("region", { name: "Refund" });
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toBe("Recorded as not paid back: this receipt may be refunded again.");
    await screen.getByRole("checkbox", { name: /^Return / }).check();
    await screen.getByRole("button", { name: "Cash", exact: true }).click();
    await screen.getByRole("button", { name: "Wrong item" }).click();
    await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await screen.getByRole("button", { name: /^Refund GH₵/ }).click();
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/ — hand GH₵[\d.,]+ cash to the customer/);
    expect(await electronicEntries(host, declined)).toEqual(["refund.electronic_requested", "refund.electronic_settled"]);
    expect(await returnsOf(host, declined)).toMatchObject({ n: 1 });
    await chainVerifies(host);
  } finally {
    await host.stop();
  }
}, paced(180000));

test("a full disk as the terminal pays back: its answer and the return refused are each said in the fallback log, and with space back the settle card reads its reference", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host);
    const paid = await sell(page, [demoEan13(2)], "card");
    await page.route("**/api/db/batch", (route) =>
      batchHolding("refund.electronic_sent")(route) || batchHolding("refund.completed")(route) ? refuse(route) : route.continue(),
    );
    // The lane's own log is on the full disk too: a folder in its place refuses every line.
    const fallback = join(host.home, "varnetica-pos.log");
    const textOf = (file: string) => (existsSync(file) ? readFileSync(file, "utf8") : "");
    const before = textOf(fallback).length;
    const aside = `${host.logFile}.aside`;
    renameSync(host.logFile, aside);
    mkdirSync(host.logFile);
    let said: string | null;
    let ref: string;
    let screen: Locator;
    try {
      ({ said, screen } = await refundToCard(page, paid));
      const answer = /\[ERROR\] ui: refund \S+: the Card terminal's answer refunded \(ref (\w+)\) for GHS [\d.]+ on request \S+ was not recorded: database or disk is full\n/;
      await expect.poll(() => textOf(fallback).slice(before)).toMatch(answer);
      ref = answer.exec(textOf(fallback).slice(before))![1]!;
      expect(textOf(fallback).slice(before)).toContain(`: the return was not written after money went back (Card ref ${ref}): database or disk is full\n`);
    } finally {
      rmdirSync(host.logFile);
      renameSync(aside, host.logFile);
    }
    expect(said).toBe(paidUnrecordedDetail("card"));
    await page.unroute("**/api/db/batch");

    // Space is back: the receipt read again records the answer first.
    await screen.getByRole("button", { name: "Close" }).click();
    const again = await openAgain(page, paid);
    expect(again.text).toContain(`paid back (ref ${ref})`);
    const stored = await host.call<Array<{ outcome: string; provider_ref: string }>>("/api/db/query", {
      sql: "SELECT q.outcome, q.provider_ref FROM refund_request q JOIN sale s ON s.id = q.original_sale_id WHERE s.receipt_no = ?",
      params: [paid],
    });
    expect(stored).toEqual([{ outcome: "refunded", provider_ref: ref }]);
    expect(await electronicEntries(host, paid)).toEqual(["refund.electronic_requested", "refund.electronic_sent"]);
    await chainVerifies(host);
  } finally {
    await host.stop();
  }
}, 180000);

test("cash and card, the return's write refused after the card paid back: the screen shows what went back and the cash left, which the drawer pays", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host, { clock: true });
    const receiptNo = await sell(page, [demoEan13(2)], { cash: "500" });
    await page.route("**/api/db/batch", (route) => (batchHolding("refund.completed")(route) ? refuse(route) : route.continue()));
    expect((await refundToCard(page, receiptNo)).said).toBe(paidUnrecordedDetail("card"));
    await page.unroute("**/api/db/batch");

    // Only the card went back: the cash is left, offered as cash or store credit, never recorded as paid.
    const { card } = unsettledCard(page);
    await expect.poll(() => card.count()).toBe(1);
    const text = (await card.textContent()) ?? "";
    expect(text).toContain("Part of this refund went back and the rest was not paid back.");
    expect(text).toMatch(/Terminal's answer\s*paid back \(ref RF[0-9a-f]{6}\)/);
    expect(text).toMatch(/Left to pay back\s*GH₵5\.00→ Cash\s*GH₵5\.00/);
    expect(await card.getByRole("button").allTextContents()).toEqual(["Cash GH₵5.00", "Store credit GH₵5.00"]);
    expect(await returnsOf(host, receiptNo)).toMatchObject({ n: 0 });
    await page.screenshot({ path: `${shots}refund-finish-waiting-1366.png` });
    await waitsForTerminal(page, host, receiptNo);
    await page.screenshot({ path: `${shots}refund-finish-1366.png` });

    await settleByKeyboard(page, /^Cash GH₵5\.00$/);
    const screen = page.getByRole("region", { name: "Refund" });
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/ done: GH₵[\d.,]+ paid back — hand GH₵5\.00 cash to the customer/);
    const payments = await host.call<Array<{ tender: string; entry_mode: string }>>("/api/db/query", {
      sql: "SELECT p.tender, p.entry_mode FROM payment p JOIN sale r ON r.id = p.sale_id JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ? ORDER BY p.seq",
      params: [receiptNo],
    });
    expect(payments).toEqual([{ tender: "card", entry_mode: "integrated" }, { tender: "cash", entry_mode: "local" }]);
    expect(await electronicEntries(host, receiptNo)).toEqual(["refund.electronic_requested", "refund.electronic_sent", "refund.electronic_settled"]);
    await chainVerifies(host);
  } finally {
    await host.stop();
  }
}, paced(180000));

test("a refund an earlier release kept only in its audit log: recorded paid back, then written with the goods the supervisor ticks", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host);
    const receiptNo = await sell(page, [demoEan13(2), demoEan13(3)], "card");
    const query = <T,>(sql: string) => host.call<T[]>("/api/db/query", { sql, params: [receiptNo] });
    const [sold] = await query<{ id: string; payment: string; line: string; amount: number }>(
      "SELECT s.id, p.id AS payment, l.id AS line, l.net_amount AS amount FROM sale s JOIN payment p ON p.sale_id = s.id JOIN sale_line l ON l.sale_id = s.id " +
        "WHERE s.receipt_no = ? ORDER BY l.line_no LIMIT 1",
    );
    // As the migration leaves it: the money asked of the card, not the goods.
    await host.call("/api/db/batch", {
      statements: [
        {
          sql:
            "INSERT INTO refund_request (id, refund_id, original_sale_id, original_payment_id, tender, amount, idempotency_key, approver_id, requested_at) " +
            "VALUES ('old-q', 'old-r', ?, ?, 'card', ?, '01a2762f-0c0e-71c3-b952-3a152a1383c0', (SELECT id FROM employee WHERE code = '900'), 1)",
          params: [sold!.id, sold!.payment, sold!.amount],
        },
      ],
    });
    const { screen, card } = await openAgain(page, receiptNo);
    await settleByKeyboard(page, "Paid back");
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toBe("Recorded as paid back.");
    await expect.poll(async () => (await card.textContent()) ?? "").toContain("tick on the receipt the goods it took back");
    expect(await card.getByRole("button").count()).toBe(0);

    await screen.getByRole("checkbox", { name: /^Return / }).first().check();
    const button = card.getByRole("button", { name: /^Paid back GH₵/ });
    await expect.poll(() => button.count()).toBe(1);
    await page.screenshot({ path: `${shots}refund-settle-goods-1366.png` });
    await settleByKeyboard(page, /^Paid back GH₵/);
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);
    const lines = await query<{ original_line_id: string }>("SELECT l.original_line_id FROM sale_line l JOIN sale r ON r.id = l.sale_id JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ?");
    expect(lines).toEqual([{ original_line_id: sold!.line }]);
    await chainVerifies(host);
  } finally {
    await host.stop();
  }
}, paced(180000));

test("the terminal's link lost: the refund, approved by the supervisor's badge, ends at the card's time-out, not settled, with nothing recorded as paid back; the settle card opens empty and records once, with an approval given for it", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host);
    const receiptNo = await sell(page, [demoEan13(1)], "card");
    // A short time-out for card refunds, which the page takes up when it starts again.
    const file = join(host.dataDir, "lane.config.json");
    const stored = JSON.parse(readFileSync(file, "utf8")) as { payments: Record<string, number> };
    host.writeConfig({ ...stored, payments: { ...stored.payments, cardTimeoutSeconds: 2 } });
    await page.reload();
    await signIn(page);
    await demoCardMode(page, "Link lost");

    const { screen, action } = await wholeRefund(page, receiptNo, 1);
    const credential = screen.getByLabel("Supervisor code:PIN or badge");
    await credential.fill("");
    await readerScan(page, SUPERVISOR_BADGE);
    await expect.poll(() => textNow(screen.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
    await action.click();
    await expect.poll(() => textNow(screen.getByRole("alert")), { timeout: 20000 }).toBe(timedOutDetail("card"));
    const { card, credential: settleCredential } = unsettledCard(page);
    await expect.poll(() => card.count()).toBe(1);
    expect(await card.textContent()).toContain("its answer was never recorded: the money may have been paid back");
    await page.screenshot({ path: `${shots}refund-timed-out-1366.png` });
    expect(await electronicEntries(host, receiptNo)).toEqual(["refund.electronic_requested"]);
    expect(await returnsOf(host, receiptNo)).toMatchObject({ n: 0 });

    // The badge approved the refund and was spent by it: the settle waits for its own approval.
    const paidBack = card.getByRole("button", { name: /^Paid back GH₵/ });
    await expect.poll(async () => (await card.textContent()) ?? "", { timeout: 15000 }).not.toContain("may still be answering");
    expect(await settleCredential.inputValue()).toBe("");
    expect(await card.locator(".badge-holder").count()).toBe(0);
    await paidBack.click({ force: true });
    // The supervisor's code typed for the settle records it, once: the press before it recorded nothing.
    await settleByKeyboard(page, "Paid back");
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);
    expect(await electronicEntries(host, receiptNo)).toEqual(["refund.electronic_requested", "refund.electronic_settled"]);
    expect(await returnsOf(host, receiptNo)).toMatchObject({ n: 1 });
    await chainVerifies(host);
  } finally {
    await host.stop();
  }
}, paced(180000));
