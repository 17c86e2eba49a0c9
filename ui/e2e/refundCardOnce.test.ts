// A card refund whose outcome the lane could not record, through the lane's own pages on the
// development server: the write after the terminal's answer is refused, or the host is killed
// there. Retried after a reload or a restart, the card is never paid back a second time.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page, Route } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { PARTIAL_ELECTRONIC_DETAIL } from "../src/refund/refundService";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage, sell, signIn, wholeRefund } from "./support/refundPages";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

/** The batch that records the terminal's answer, before the return is written. */
const recordsAnswer = (route: Route) => route.request().postData()?.includes("refund.electronic_sent") === true;

/**
 * The electronic refund entries of the receipt's refunds. The lane stores what it asks of the
 * terminal before it asks, so each "requested" row is one time the terminal was asked.
 */
async function electronicEntries(host: RunningHost, receiptNo: string) {
  const rows = await host.call<Array<{ action: string; detail_json: string }>>("/api/db/query", {
    sql: "SELECT action, detail_json FROM audit_log WHERE action LIKE 'refund.electronic%' AND json_extract(detail_json, '$.original') = ? ORDER BY seq",
    params: [receiptNo],
  });
  return rows.map((r) => ({ action: r.action, ...(JSON.parse(r.detail_json) as Record<string, unknown>) }));
}

const returnsOf = (host: RunningHost, receiptNo: string) =>
  host.call<Array<{ n: number }>>("/api/db/query", {
    sql: "SELECT COUNT(*) AS n FROM sale r JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });

/** Refunds the whole one-item receipt to the card and waits for the screen's refusal. */
async function refundToCard(page: Page, receiptNo: string) {
  const { screen, action } = await wholeRefund(page, receiptNo, 1);
  await action.click();
  await expect.poll(() => textNow(screen.getByRole("alert")), { timeout: 20000 }).toBe(PARTIAL_ELECTRONIC_DETAIL);
  expect(await screen.getByRole("status").count()).toBe(0);
}

/** What the first attempt left: the terminal asked once under a key, no answer recorded, no return. */
async function askedOnceNothingRecorded(host: RunningHost, receiptNo: string) {
  expect(await electronicEntries(host, receiptNo)).toEqual([
    expect.objectContaining({ action: "refund.electronic_requested", tender: "card", idempotencyKey: expect.any(String), amount: expect.any(Number) }),
  ]);
  expect(await returnsOf(host, receiptNo)).toEqual([{ n: 0 }]);
  const chain = await host.call<Array<{ n: number }>>("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM audit_log a JOIN audit_log b ON b.seq = a.seq + 1 WHERE b.prev_hash <> a.hash", params: [] });
  expect(chain).toEqual([{ n: 0 }]);
}

test("the write after the terminal paid the card is refused: a supervisor must finish it, also after a reload", async () => {
  const host = await startHost();
  try {
    const page = await lanePage(browser, host);
    const receiptNo = await sell(page, [demoEan13(2)], "card");
    await page.route("**/api/db/batch", (route) =>
      recordsAnswer(route)
        ? route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: "database or disk is full" }) })
        : route.continue(),
    );
    await refundToCard(page, receiptNo);
    await page.unroute("**/api/db/batch");

    await page.reload();
    await signIn(page);
    await refundToCard(page, receiptNo);
    await page.screenshot({ path: `${shots}refund-card-unrecorded-1366.png` });
    await askedOnceNothingRecorded(host, receiptNo);
  } finally {
    await host.stop();
  }
}, 120000);

test("the host killed while the terminal's answer is on its way: after a restart the card is not paid again", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-refund-kill-"));
  try {
    const killed = await startHost({ home });
    const page = await lanePage(browser, killed);
    const receiptNo = await sell(page, [demoEan13(3)], "card");
    const arrived = new Promise<void>((reached) => void page.route("**/api/db/batch", (route) => (recordsAnswer(route) ? reached() : route.continue())));
    const { action } = await wholeRefund(page, receiptNo, 1);
    await action.click();
    await arrived;
    await page.close();
    const exited = new Promise((r) => killed.process.once("exit", r));
    killed.process.kill("SIGKILL");
    await exited;

    const restarted = await startHost({ home });
    try {
      await refundToCard(await lanePage(browser, restarted), receiptNo);
      await askedOnceNothingRecorded(restarted, receiptNo);
    } finally {
      await restarted.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}, 120000);
