import { allocateLargestRemainder, applyPpm, extendQty } from "./money";
import type { Benefit, Targets } from "./promotionTypes";

/** One active cart line as the promotion engine sees it. */
export interface PromoLine {
  lineId: string;
  productId: string;
  departmentIds: readonly string[];
  qtyMilli: number;
  unitPrice: number;
  amount: number;
  /** Weighed lines and lines with a fixed label amount. */
  weighed: boolean;
  discountable: boolean;
}

export interface PromoUnit {
  idx: number;
  line: PromoLine;
  price: number;
  rem: number;
  used: boolean;
}

/** A weighed, fractional or empty line is one unit worth its amount; others one unit per each. */
export function buildUnits(lines: readonly PromoLine[]): PromoUnit[] {
  const units: PromoUnit[] = [];
  for (const line of lines) {
    const whole = !line.weighed && line.qtyMilli > 0 && line.qtyMilli % 1000 === 0;
    const count = whole ? line.qtyMilli / 1000 : 1;
    const price = whole ? line.unitPrice : line.amount;
    for (let i = 0; i < count; i++) units.push({ idx: units.length, line, price, rem: price, used: false });
  }
  return units;
}

/** No targets record matches every unit; one with neither list filled matches none. */
export function matchesTargets(targets: Targets | undefined, unit: PromoUnit): boolean {
  if (!targets) return true;
  if (targets.products?.includes(unit.line.productId)) return true;
  return targets.departments?.some((id) => unit.line.departmentIds.includes(id)) ?? false;
}

export const mostRemainingFirst = (a: PromoUnit, b: PromoUnit): number => b.rem - a.rem || a.idx - b.idx;
export const cheapestFirst = (a: PromoUnit, b: PromoUnit): number => a.rem - b.rem || a.idx - b.idx;

/** What a benefit takes off one unit, never below 0 nor above what the unit has left. */
export function unitBenefit(benefit: Benefit | undefined, unit: PromoUnit): number {
  const { rem, line } = unit;
  let off = 0;
  if (benefit?.pctOffPpm != null) off = applyPpm(rem, benefit.pctOffPpm);
  else if (benefit?.amountOff != null) off = line.weighed ? extendQty(line.qtyMilli, benefit.amountOff) : benefit.amountOff;
  else if (benefit?.unitPrice != null) off = rem - (line.weighed ? extendQty(line.qtyMilli, benefit.unitPrice) : benefit.unitPrice);
  return Math.min(rem, Math.max(0, off));
}

/** Adds each unit's share of the saving to `discounts`, in proportion to what the units have left. */
export function spreadSavings(saving: number, units: readonly PromoUnit[], discounts: Map<number, number>): void {
  const shares = allocateLargestRemainder(
    saving,
    units.map((u) => u.rem),
  );
  units.forEach((unit, i) => addDiscount(discounts, unit, shares[i] ?? 0));
}

export function addDiscount(discounts: Map<number, number>, unit: PromoUnit, amount: number): void {
  discounts.set(unit.idx, (discounts.get(unit.idx) ?? 0) + amount);
}
