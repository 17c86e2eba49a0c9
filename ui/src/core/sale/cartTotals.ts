import type { Promotion } from "../pricing/promotionTypes";
import { evaluatePromotions, type PromotionContext } from "../pricing/promotionEngine";
import { allocateLargestRemainder, applyPpm } from "../pricing/money";
import { computeTax } from "../tax/taxEngine";
import type { TaxProfile } from "../tax/taxProfile";
import { lineExtended } from "./cartLineMath";
import type { BasketManual, CartLine, CartTotals, LineTotals } from "./cartTypes";

export interface TotalsInput {
  /** Active lines, in cart order. */
  lines: readonly CartLine[];
  basketManual: BasketManual | null;
  promotions: readonly Promotion[];
  promoContext: PromotionContext;
  taxProfile: TaxProfile;
}

/** Promotions, then the manual line discount, then the basket discount, then tax. */
export function computeCartTotals(input: TotalsInput): CartTotals {
  const { lines } = input;
  const promo = evaluatePromotions(
    lines.map((l) => ({
      lineId: l.id,
      productId: l.productId,
      departmentIds: l.departmentIds,
      qtyMilli: l.qtyMilli,
      unitPrice: l.unitPrice,
      amount: lineExtended(l),
      weighed: l.weighed || l.fixedAmount !== undefined,
      discountable: l.discountable && l.priceSource !== "override",
    })),
    input.promotions,
    input.promoContext,
  );

  const totals: LineTotals[] = lines.map((l) => {
    const extended = lineExtended(l);
    const discounts: LineTotals["discounts"] = (promo.lineDiscounts.get(l.id) ?? []).map((d) => ({
      kind: "promotion",
      promotionId: d.promotionId,
      label: d.label,
      amount: d.amount,
    }));
    let remainder = extended - discounts.reduce((sum, d) => sum + d.amount, 0);
    const manual = l.manualDiscount;
    if (manual && remainder > 0) {
      const amount = manual.kind === "pct" ? applyPpm(remainder, manual.ppm) : Math.min(remainder, manual.amount);
      discounts.push({ kind: "manual", label: "Discount", amount });
      remainder -= amount;
    }
    return { lineId: l.id, extended, discounts, discount: extended - remainder, net: remainder, tax: 0, taxComponents: [], payable: remainder };
  });

  applyBasketDiscount(lines, totals, input.basketManual);

  const tax = computeTax(
    lines.map((l, i) => ({ lineId: l.id, taxClass: l.taxClass, amount: totals[i]!.net })),
    input.taxProfile,
  );
  tax.lines.forEach((t, i) => {
    const lt = totals[i]!;
    lt.tax = t.tax;
    lt.taxComponents = t.components;
    lt.payable = t.gross;
    lt.net = t.net;
  });

  return {
    lines: new Map(totals.map((lt) => [lt.lineId, lt])),
    itemCount: lines.reduce((n, l) => n + (l.weighed || l.fixedAmount !== undefined ? 1 : l.qtyMilli / 1000), 0),
    subtotal: totals.reduce((sum, lt) => sum + lt.extended, 0),
    discountTotal: totals.reduce((sum, lt) => sum + lt.discount, 0),
    promoApplications: promo.applications,
    taxTotal: tax.totalTax,
    taxSummary: tax.summary,
    total: tax.totalGross,
  };
}

function applyBasketDiscount(lines: readonly CartLine[], totals: LineTotals[], basket: BasketManual | null): void {
  if (!basket) return;
  const targets = totals.filter((_, i) => lines[i]!.discountable);
  const base = targets.reduce((sum, lt) => sum + lt.net, 0);
  const asked = "ppm" in basket ? applyPpm(base, basket.ppm) : "amount" in basket ? basket.amount : 0;
  const discount = Math.min(base, asked);
  const shares = allocateLargestRemainder(discount, targets.map((lt) => lt.net));
  targets.forEach((lt, i) => {
    const share = shares[i]!;
    if (share <= 0) return;
    lt.discounts.push({ kind: "manual", label: "Basket discount", amount: share });
    lt.net -= share;
    lt.payable -= share;
    lt.discount += share;
  });
}
