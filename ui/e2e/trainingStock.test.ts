// Practice on a training lane leaves the store's stock alone, through the real host: a sale of
// three units and its refund write no stock movement, while a demo or live lane's sale still
// moves the stock and its refund puts it back.
import { afterEach, expect, test } from "vitest";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import type { LaneConfig } from "../src/core/config/laneConfig";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { composeLane, scanOf, type Lane } from "./support/lane";
import { paced } from "./support/pace";

const cashier = makeActor("emp-sefi", {});
const supervisor = makeActor("emp-sup", { refund: null });
/** What the head office last sent for sugar: 24 bags. */
const ON_HAND = 24_000;

let host: RunningHost | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

const effectiveStock = async (lane: Lane) =>
  (await lane.db.get<{ on_hand_milli: number }>("SELECT on_hand_milli FROM v_stock_effective WHERE product_id = 'sugar'"))!.on_hand_milli;

async function sellThreeAndRefund(lane: Lane) {
  const till = await lane.openTill();
  const cart = lane.newCart();
  const added = cart.addFromIntent(scanOf("sugar", 3000), cashier);
  if (!added.ok) throw new Error(added.reason);
  const tender = lane.newTender(cart);
  tender.addCash(tender.due);
  const sold = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
  const afterSale = await effectiveStock(lane);
  const receipt = await lane.refunds.load(sold.records.sale.id);
  const refund = await lane.refunds.execute(
    {
      saleId: sold.records.sale.id,
      lines: [{ lineId: receipt!.lines[0]!.lineId, qtyMilli: 3000 }],
      restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason: "Practice", restock: true,
    },
    { cashier, cashierName: "Sefi", approver: supervisor, tillSessionId: till },
  );
  if (!refund.ok) throw new Error(refund.reason);
  const flags = await lane.db.all<{ kind: string; training_mode: number }>(
    "SELECT kind, training_mode FROM sale WHERE id IN (?, ?) ORDER BY kind",
    [sold.records.sale.id, refund.refundId],
  );
  const movements = await lane.db.all<{ reason: string; qty_delta_milli: number }>("SELECT reason, qty_delta_milli FROM stock_movement ORDER BY hlc");
  return { afterSale, afterRefund: await effectiveStock(lane), flags, movements, receipt: sold.model };
}

const OFF = { evat: false, card: false, momo: false };

test.each<[string, Partial<LaneConfig>, number, Array<{ reason: string; qty_delta_milli: number }>]>([
  ["training", { mode: "training" }, ON_HAND, []],
  ["demo", { mode: "demo" }, ON_HAND - 3000, [{ reason: "sale", qty_delta_milli: -3000 }, { reason: "return", qty_delta_milli: 3000 }]],
  [
    "live",
    { mode: "live", features: OFF, seedPins: { "101": "50913", "102": "61824", "900": "72935", "999": "83046" } },
    ON_HAND - 3000,
    [{ reason: "sale", qty_delta_milli: -3000 }, { reason: "return", qty_delta_milli: 3000 }],
  ],
])("a %s lane's sale of three and its refund: stock after the sale, the movements written", async (mode, config, afterSale, movements) => {
  installEventSource();
  host = await startHost();
  // A lane made live has no demo catalogue: this one is a demo lane its till settings switched to
  // live, as a lane made before demo lanes were held to their mode may be. Its start gives the demo
  // staff the store's PINs.
  if (mode === "live") await composeLane(host);
  const lane = await composeLane(host, { config });
  await lane.db.batch([{ sql: "INSERT INTO stock_level (product_id, on_hand_milli, reorder_milli, version) VALUES ('sugar', ?, NULL, 1)", params: [ON_HAND] }]);

  const seen = await sellThreeAndRefund(lane);
  expect(seen.afterSale).toBe(afterSale);
  expect(seen.afterRefund).toBe(ON_HAND);
  expect(seen.movements).toEqual(movements);
  // The training flag and the receipt's mark stay as they were.
  const training = mode === "training" ? 1 : 0;
  expect(seen.flags).toEqual([
    { kind: "return", training_mode: training },
    { kind: "sale", training_mode: training },
  ]);
  expect(seen.receipt.training).toBe(mode === "training");
}, paced(60000));
