// Two pages of the lane (two browser tabs on the development server) refund the whole of one sale
// at the same moment: the database lets exactly one return through.
import type { Request, Route } from "playwright-core";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage, sell, wholeRefund } from "./support/refundPages";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

const lane = hostAndChromium();

test("one page's full refund is held until the other's is written: exactly one return, the other refused as an over-refund and paid nothing", async () => {
  const first = await lanePage(lane.browser, lane.host);
  const receiptNo = await sell(first, [demoEan13(0), demoEan13(1)]);
  const second = await lanePage(lane.browser, lane.host);
  const b = await wholeRefund(second, receiptNo, 2);

  // The second page has read the sale and paid out nothing yet; its return waits at the door.
  let release: () => void = () => undefined;
  let released = false;
  const held = new Promise<Request>((arrived) => {
    void second.route("**/api/db/batch", async (route: Route) => {
      if (released || !route.request().postData()?.includes("refund.completed")) return route.continue();
      arrived(route.request());
      await new Promise<void>((go) => (release = go));
      await route.continue();
    });
  });
  await b.action.click();
  await held;

  // The first page's audit head is stale now (the second one wrote after it read it): the write
  // chains after the stored rows instead of colliding with them.
  const a = await wholeRefund(first, receiptNo, 2);
  await a.action.click();
  await expect.poll(() => textNow(a.screen.getByRole("status")), { timeout: 15000 }).toMatch(new RegExp(`^Refund L01-\\d{8}-R\\d{6} done: `));
  // This lane has no receipt printer, and the screen says so rather than claim a printed receipt.
  expect(await a.screen.getByRole("status").textContent()).toMatch(/\. Receipt not printed: No receipt printer\. Download PDF$/);
  await first.screenshot({ path: new URL("../../build/screenshots/refund-not-printed-1366.png", import.meta.url).pathname });
  // Let through, it is refused for the stale head; built again on the stored one, as an over-refund.
  released = true;
  release();
  await expect.poll(() => textNow(b.screen.getByRole("alert")), { timeout: 15000 }).toBe("Quantity is more than what is left to refund.");
  expect(await b.screen.getByRole("status").count()).toBe(0);
  await second.screenshot({ path: new URL("../../build/screenshots/refund-race-refused-1366.png", import.meta.url).pathname });

  const returns = await lane.host.call<Array<{ n: number; qty: number; paid: number }>>("/api/db/query", {
    sql:
      "SELECT COUNT(DISTINCT r.id) AS n, (SELECT -SUM(l.qty_milli) FROM sale_line l JOIN sale x ON x.id = l.sale_id WHERE x.original_sale_id = s.id) AS qty, " +
      "(SELECT -SUM(p.approved_amount) FROM payment p JOIN sale x ON x.id = p.sale_id WHERE x.original_sale_id = s.id) AS paid " +
      "FROM sale s JOIN sale r ON r.original_sale_id = s.id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  const sold = await lane.host.call<Array<{ qty: number; amount: number }>>("/api/db/query", {
    sql: "SELECT SUM(l.qty_milli) AS qty, SUM(l.net_amount) AS amount FROM sale_line l JOIN sale s ON s.id = l.sale_id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  expect(returns).toEqual([{ n: 1, qty: sold[0]!.qty, paid: sold[0]!.amount }]);
}, paced(120000));
