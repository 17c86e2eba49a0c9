// Two pages of the lane (browser tabs on the development server, one token) refund one card sale
// at once, a third page selling: one page's claim on the sale is held until the other's is on its
// way, or until the other has finished. The terminal pays back once every time, and the other page
// is refused before its terminal is asked.
import type { Page, Route } from "playwright-core";
import { expect, test } from "vitest";
import { AuditLog, type AuditRow } from "../src/core/db/auditLog";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { REFUND_IN_PROGRESS_DETAIL } from "../src/refund/refundRefusals";
import { refundReasonTexts } from "../src/refund/refundScreenTexts";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage, sell, wholeRefund } from "./support/refundPages";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

const lane = hostAndChromium();

/** Holds the page's batches that hold `text` until `open` is called; `arrived` settles when the first comes. */
async function holdBatches(page: Page, text: string) {
  let open: () => void = () => undefined;
  const gate = new Promise<void>((go) => (open = go));
  let arrived: () => void = () => undefined;
  const first = new Promise<void>((r) => (arrived = r));
  await page.route("**/api/db/batch", async (route: Route) => {
    if (!route.request().postData()?.includes(text)) return route.continue();
    arrived();
    await gate;
    await route.continue();
  });
  return { arrived: first, open };
}

async function perSale(receiptNo: string) {
  const [row] = await lane.host.call<Array<{ asked: number; sent: number; returns: number; requests: number }>>("/api/db/query", {
    sql:
      "SELECT (SELECT COUNT(*) FROM audit_log WHERE action = 'refund.electronic_requested' AND json_extract(detail_json, '$.originalSaleId') = s.id) AS asked, " +
      "(SELECT COUNT(*) FROM audit_log WHERE action = 'refund.electronic_sent' AND json_extract(detail_json, '$.originalSaleId') = s.id) AS sent, " +
      "(SELECT COUNT(*) FROM sale r WHERE r.original_sale_id = s.id) AS returns, " +
      "(SELECT COUNT(*) FROM refund_request q WHERE q.original_sale_id = s.id) AS requests FROM sale s WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  return row;
}

const done = /^Refund L01-\d{8}-R\d{6} done: /;

// The held batches fix which of the two orders a run takes, so each order is run four times, over
// all five products, rather than left to chance.
test("8 races of two pages refunding one card sale: paid back once each time, the other refused before asking its terminal", async () => {
  const seller = await lanePage(lane.browser, lane.host);
  const a = await lanePage(lane.browser, lane.host);
  const b = await lanePage(lane.browser, lane.host);
  for (let run = 0; run < 8; run++) {
    const receiptNo = await sell(seller, [demoEan13(run % 5)], "card");
    const first = await wholeRefund(a, receiptNo, 1);
    const second = await wholeRefund(b, receiptNo, 1);

    // B's claim on the sale waits at the door while A's goes out. On even runs A is held after its
    // terminal has paid and before it records that, so B meets A's claim unsettled; on odd runs A
    // finishes first, so B meets a sale with nothing left to refund.
    const bClaim = await holdBatches(b, "refund.electronic_requested");
    const aAnswer = run % 2 === 0 ? await holdBatches(a, "refund.electronic_sent") : null;
    await second.action.click();
    await bClaim.arrived;
    await first.action.click();
    if (aAnswer) {
      await aAnswer.arrived;
      bClaim.open();
      await expect.poll(() => textNow(second.screen.getByRole("alert")), { timeout: 20000 }).toBe(REFUND_IN_PROGRESS_DETAIL);
      aAnswer.open();
    } else {
      await expect.poll(() => textNow(first.screen.getByRole("status")), { timeout: 20000 }).toMatch(done);
      bClaim.open();
    }

    const outcome = async (screen: typeof first.screen) => (await textNow(screen.getByRole("status"))) ?? (await textNow(screen.getByRole("alert")));
    await expect.poll(async () => [await outcome(first.screen), await outcome(second.screen)].every((t) => t !== null), { timeout: 20000 }).toBe(true);
    const [aSaid, bSaid] = [await outcome(first.screen), await outcome(second.screen)];
    expect(aSaid, `run ${run}`).toMatch(done);
    expect(bSaid, `run ${run}`).toBe(run % 2 === 0 ? REFUND_IN_PROGRESS_DETAIL : refundReasonTexts.quantity_exceeds_remaining);
    // One claim stored, so the terminal was asked once; it paid once; one return.
    expect(await perSale(receiptNo), `run ${run}`).toEqual({ asked: 1, sent: 1, returns: 1, requests: 1 });
    if (run < 2) await b.screenshot({ path: new URL(`../../build/screenshots/refund-card-race-refused-${run}-1366.png`, import.meta.url).pathname });

    for (const page of [a, b]) {
      await page.unrouteAll();
      await page.getByRole("region", { name: "Refund" }).getByRole("button", { name: "Close" }).click();
    }
  }
  const rows = await lane.host.call<AuditRow[]>("/api/db/query", { sql: "SELECT * FROM audit_log ORDER BY seq", params: [] });
  expect(await AuditLog.verify(rows)).toEqual({ ok: true, count: rows.length });
}, paced(900000));
