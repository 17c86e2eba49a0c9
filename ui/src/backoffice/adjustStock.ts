import { insertStatement } from "../core/db/statements";
import { STOCK_LIMIT_MILLI } from "../core/pricing/amountLimits";
import type { Actor } from "../core/staff/permissions";
import { stillReads, writeBuilt, type BackOfficeContext, type Change } from "./backOfficeContext";
import { refuse, type Refusal, type StockAdjustment } from "./backOfficeTypes";

const ON_HAND = "SELECT COALESCE(SUM(qty_delta_milli), 0) AS total FROM stock_movement WHERE product_id = ?";

/**
 * Stock is a ledger: a count or correction appends one signed movement. The movement is written
 * only while the stock is what it was computed from, so two counts of 40 leave 40, and a write-off's
 * "before" and "after" are what the ledger held, however the pages that sent them interleave.
 */
export async function adjustStock(
  ctx: BackOfficeContext,
  actor: Actor,
  productId: string,
  adjustment: StockAdjustment,
): Promise<{ ok: true; deltaMilli: number } | Refusal> {
  if (!ctx.can(actor, "backoffice.products")) return refuse("not_allowed");
  return writeBuilt(ctx, actor, async () => {
    const change = await stockChange(ctx, productId, adjustment);
    return "ok" in change ? change : { change, answer: { ok: true as const, deltaMilli: change.deltaMilli } };
  });
}

/** The movement a stock correction would write, or why there is none. */
export async function stockChange(
  ctx: BackOfficeContext,
  productId: string,
  adjustment: StockAdjustment,
): Promise<(Change & { deltaMilli: number }) | Refusal> {
  if (adjustment.note.trim() === "") return refuse("note_required", "note");
  const before = (await ctx.db.get<{ total: number }>(ON_HAND, [productId]))!.total;
  return stockChangeFrom(ctx, productId, adjustment, before);
}

/**
 * The movement a stock correction would write to a product that holds `before`, or why there is
 * none. Its batch is refused unless the product still holds `before`.
 */
export function stockChangeFrom(
  ctx: BackOfficeContext,
  productId: string,
  adjustment: StockAdjustment,
  before: number,
): (Change & { deltaMilli: number }) | Refusal {
  const note = adjustment.note.trim();
  if (note === "") return refuse("note_required", "note");
  const given = adjustment.countedMilli ?? adjustment.deltaMilli ?? 0;
  if (Math.abs(given) > STOCK_LIMIT_MILLI) return refuse("quantity_too_large");
  const delta = adjustment.countedMilli !== undefined ? given - before : given;
  if (!Number.isInteger(delta) || delta === 0) return refuse("no_change");
  if (adjustment.reason === "waste" && delta > 0) return refuse("waste_must_reduce_stock");

  const at = ctx.now();
  const movement = {
    id: ctx.newId(),
    product_id: productId,
    qty_delta_milli: delta,
    reason: adjustment.reason,
    ref_id: null,
    at,
    hlc: ctx.hlc.tick(),
    synced: 0,
  };
  return {
    deltaMilli: delta,
    statements: [
      stillReads(ON_HAND, [productId], before),
      insertStatement("stock_movement", movement),
      insertStatement("outbox", {
        stream: "stock",
        entity_id: movement.id,
        payload_json: JSON.stringify(movement),
        hlc: movement.hlc,
        created_at: at,
        next_try_at: at,
      }),
    ],
    entry: {
      action: `stock.${adjustment.reason}`,
      entityType: "product",
      entityId: productId,
      detail: { before, delta, after: before + delta, note },
    },
  };
}
