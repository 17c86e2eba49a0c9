// What a refund is worth, priced only from the refunded receipt: line values with their tax by
// component, the restocking fee and the other deduction, the payout and its spread over the
// sale's payments. Pure: no database, clock or device.
import type { MarketProfile } from "../core/pricing/market";
import { allocateLargestRemainder, divRound } from "../core/pricing/money";
import { isRestockingPct } from "../core/pricing/restockingFee";
import { tenderLabel } from "../core/sale/tenderWords";
import type {
  PayoutMode,
  QuoteReason,
  QuoteResult,
  RefundableLine,
  RefundablePayment,
  RefundableReceipt,
  RefundLine,
  RefundPick,
  RefundRequest,
  RefundTender,
  TaxComponentAmount,
} from "./refundTypes";

// The tender words are the lane's own; the refund's modules take them from here as before.
export { tenderLabel };

const PAYOUT_MODES = new Set(["original", "mobile_money_to_original", "cash", "store_credit"]);

export interface RefundedSoFar {
  qtyMilli: number;
  amount: number;
  taxByCode: Map<string, number>;
}

/** What earlier returns took from each line, their tax spread over the line's components. */
export function refundedSoFar(lines: readonly RefundableLine[]): Map<string, RefundedSoFar> {
  const map = new Map<string, RefundedSoFar>();
  for (const line of lines) {
    if (line.refundedQtyMilli === 0) continue;
    const shares = allocateLargestRemainder(line.refundedTax, line.taxComponents.map((c) => c.amount));
    const taxByCode = new Map<string, number>();
    line.taxComponents.forEach((c, i) => taxByCode.set(c.code, (taxByCode.get(c.code) ?? 0) + shares[i]!));
    map.set(line.lineId, { qtyMilli: line.refundedQtyMilli, amount: line.refundedAmount, taxByCode });
  }
  return map;
}

export type LineAmounts =
  | { ok: true; lines: RefundLine[]; total: number; tax: number }
  | { ok: false; reason: QuoteReason; lineId: string };

/** The value of each pick, in pick order; the last return of a line takes its exact remainder. */
export function refundLineAmounts(
  lines: readonly RefundableLine[],
  picks: readonly RefundPick[],
  soFar: ReadonlyMap<string, RefundedSoFar>,
): LineAmounts {
  const out: RefundLine[] = [];
  const seen = new Set<string>();
  const byId = new Map(lines.map((l) => [l.lineId, l]));
  for (const pick of picks) {
    const lineId = String(pick?.lineId);
    // A line named twice would be valued twice against the same remainder.
    if (seen.has(lineId)) return { ok: false, reason: "duplicate_line", lineId };
    seen.add(lineId);
    const line = byId.get(lineId);
    if (!line || line.voided) return { ok: false, reason: "line_not_on_receipt", lineId };
    if (!line.returnable) return { ok: false, reason: "not_returnable", lineId };
    const qty = pick?.qtyMilli;
    if (typeof qty !== "number" || !Number.isInteger(qty)) return { ok: false, reason: "invalid_quantity", lineId };
    const before = soFar.get(lineId);
    const left = line.qtyMilli - (before?.qtyMilli ?? 0);
    if (qty <= 0 || qty > left) return { ok: false, reason: "quantity_exceeds_remaining", lineId };

    let amount: number;
    let components: TaxComponentAmount[];
    if (qty === left) {
      amount = line.payable - (before?.amount ?? 0);
      components = line.taxComponents.map((c) => ({ code: c.code, amount: c.amount - (before?.taxByCode.get(c.code) ?? 0) }));
    } else {
      amount = divRound(line.payable * qty, line.qtyMilli, "half_up");
      const taxPart = divRound(line.tax * qty, line.qtyMilli, "half_up");
      const shares = allocateLargestRemainder(taxPart, line.taxComponents.map((c) => c.amount));
      components = line.taxComponents.map((c, i) => ({ code: c.code, amount: shares[i]! }));
    }
    const tax = components.reduce((sum, c) => sum + c.amount, 0);
    out.push({ lineId, qtyMilli: qty, amount, tax, taxComponents: components });
  }
  return {
    ok: true,
    lines: out,
    total: out.reduce((sum, l) => sum + l.amount, 0),
    tax: out.reduce((sum, l) => sum + l.tax, 0),
  };
}

export type AllocatedTender = Omit<RefundTender, "label">;

/** Whether the market pays a tender of this kind back to itself; the others go back in cash. */
const paidBackToItself = (market: MarketProfile, kind: string) => market.tenders.some((t) => t.kind === kind && t.refundToOriginal);

/** Newest payment first, only tenders paid back to themselves; the rest in cash. */
export function allocateRefundTenders(
  payout: number,
  payments: readonly RefundablePayment[],
  market: MarketProfile,
  refundedByPayment: ReadonlyMap<string, number>,
): AllocatedTender[] {
  const toOriginal = (kind: string) => paidBackToItself(market, kind);
  const result: AllocatedTender[] = [];
  let left = payout;
  for (const payment of [...payments].reverse()) {
    if (left <= 0) break;
    if (!toOriginal(payment.kind)) continue;
    const take = Math.min(payment.amount - (refundedByPayment.get(payment.paymentId) ?? 0), left);
    if (take <= 0) continue;
    result.push({
      kind: payment.kind,
      amount: take,
      originalPaymentId: payment.paymentId,
      ...(payment.reference !== undefined && { reference: payment.reference }),
    });
    left -= take;
  }
  if (left > 0) result.push({ kind: "cash", amount: left });
  return result;
}

/** The fee percentage in hundredths of a percent, rounded half up (2.5 % is 250). */
function basisPoints(pct: number): number {
  // 12 significant digits drop the binary noise of pct × 100 (1.005 × 100 = 100.49999…).
  return Math.round(Number((pct * 100).toPrecision(12)));
}

/**
 * The pay-back modes the lane can carry out for the receipt, given which tenders it can pay back
 * (`paysBack`): cash and store credit always; "original" when every payment it would pay back to
 * itself, with something of it left, can be; "mobile_money_to_original" when the receipt has a
 * Mobile Money payment and Mobile Money can be paid back.
 */
export function payoutModes(receipt: RefundableReceipt, market: MarketProfile, paysBack: (kind: string) => boolean): PayoutMode[] {
  const asPaid = receipt.payments.every((p) => !paidBackToItself(market, p.kind) || p.amount - p.refunded <= 0 || paysBack(p.kind));
  const wallet = receipt.payments.some((p) => p.kind === "mobile_money") && paysBack("mobile_money");
  return [...(asPaid ? (["original"] as const) : []), "cash", ...(wallet ? (["mobile_money_to_original"] as const) : []), "store_credit"];
}

/** The whole refund of a request against a loaded receipt; the first failing check answers. */
export function quoteRefund(receipt: RefundableReceipt, request: RefundRequest, market: MarketProfile): QuoteResult {
  const picks = Array.isArray(request.lines) ? request.lines : [];
  if (picks.length === 0) return { ok: false, reason: "select_items" };
  const amounts = refundLineAmounts(receipt.lines, picks, refundedSoFar(receipt.lines));
  if (!amounts.ok) return { ok: false, reason: amounts.reason };

  const pct = request.restockingPct;
  if (!isRestockingPct(pct)) return { ok: false, reason: "restocking_fee_out_of_range" };
  const adjustment = request.adjustment;
  if (typeof adjustment !== "number" || !Number.isInteger(adjustment) || adjustment < 0) return { ok: false, reason: "invalid_adjustment" };
  const adjustmentReason = typeof request.adjustmentReason === "string" ? request.adjustmentReason.trim() : "";
  if (adjustment > 0 && adjustmentReason === "") return { ok: false, reason: "adjustment_reason_required" };

  const goods = amounts.total;
  const restockingFee = divRound(goods * basisPoints(pct), 10000, "half_up");
  const payout = goods - restockingFee - adjustment;
  if (payout < 0) return { ok: false, reason: "deductions_exceed_refund" };

  const taxByCode: TaxComponentAmount[] = [];
  for (const line of amounts.lines) {
    for (const c of line.taxComponents) {
      const entry = taxByCode.find((t) => t.code === c.code);
      if (entry) entry.amount += c.amount;
      else taxByCode.push({ code: c.code, amount: c.amount });
    }
  }

  if (!PAYOUT_MODES.has(request.payout)) return { ok: false, reason: "invalid_payout" };
  const refunded = new Map(receipt.payments.map((p) => [p.paymentId, p.refunded]));
  let tenders: AllocatedTender[];
  if (request.payout === "original") {
    tenders = allocateRefundTenders(payout, receipt.payments, market, refunded);
  } else if (request.payout === "mobile_money_to_original") {
    const momo = receipt.payments.filter((p) => p.kind === "mobile_money");
    if (momo.length === 0) return { ok: false, reason: "no_mobile_money_on_receipt" };
    tenders = allocateRefundTenders(payout, momo, market, refunded);
  } else {
    tenders = payout > 0 ? [{ kind: request.payout, amount: payout }] : [];
  }

  const descriptions = new Map(receipt.lines.map((l) => [l.lineId, l.description]));
  return {
    ok: true,
    b: {
      lines: amounts.lines.map((l) => ({ ...l, description: descriptions.get(l.lineId)! })),
      subtotal: goods,
      tax: amounts.tax,
      taxByCode,
      restockingFee,
      adjustment,
      payout,
      tenders: tenders.map((t) => ({ ...t, label: tenderLabel(t.kind) })),
    },
  };
}
