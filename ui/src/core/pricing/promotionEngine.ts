import { promotionRuleProblem } from "./promotionRuleCheck";
import { evaluateRule, type Evaluation } from "./promotionRules";
import { scheduleAllows } from "./promotionSchedule";
import type { Promotion, PromotionKind } from "./promotionTypes";
import { BASKET_RULE_KINDS } from "./promotionTypes";
import { buildUnits, type PromoLine, type PromoUnit } from "./promotionUnits";

export interface PromotionContext {
  now: number;
  timezone: string;
  member: boolean;
  coupons: readonly string[];
}

export interface PromotionApplication {
  promotionId: string;
  name: string;
  kind: PromotionKind;
  times: number;
  savings: number;
  /** One per line that got a share, in the order the promotion first discounted it. */
  allocations: Array<{ lineId: string; amount: number }>;
}

export interface PromoLineDiscount {
  promotionId: string;
  label: string;
  amount: number;
}

export interface PromotionResult {
  applications: PromotionApplication[];
  lineDiscounts: Map<string, PromoLineDiscount[]>;
  totalSavings: number;
}

export function isPromotionEligible(promotion: Promotion, context: PromotionContext): boolean {
  const { now, member } = context;
  if (promotion.startsAt > now) return false;
  if (promotion.endsAt !== undefined && promotion.endsAt <= now) return false;
  if (promotion.requiresMember && !member) return false;
  const rule = promotion.rule;
  if (rule.kind === "loyalty_price" && !member) return false;
  if (rule.kind === "coupon" && !context.coupons.includes(rule.code)) return false;
  return scheduleAllows(promotion.schedule, now, context.timezone);
}

function chooseWinner(candidates: readonly Promotion[], units: readonly PromoUnit[]) {
  let best: { promotion: Promotion; evaluation: Evaluation } | null = null;
  for (const promotion of candidates) {
    const evaluation = evaluateRule(promotion, units);
    if (evaluation.savings <= 0) continue;
    if (
      !best ||
      evaluation.savings > best.evaluation.savings ||
      (evaluation.savings === best.evaluation.savings && promotion.priority > best.promotion.priority)
    ) {
      best = { promotion, evaluation };
    }
  }
  return best;
}

function apply(promotion: Promotion, evaluation: Evaluation, units: readonly PromoUnit[]): PromotionApplication {
  const byLine = new Map<string, number>();
  for (const [idx, discount] of evaluation.discounts) {
    if (discount <= 0) continue;
    const unit = units[idx];
    if (!unit) continue;
    unit.rem -= discount;
    byLine.set(unit.line.lineId, (byLine.get(unit.line.lineId) ?? 0) + discount);
  }
  if (!promotion.stackable) {
    for (const idx of evaluation.consumed) {
      const unit = units[idx];
      if (unit) unit.used = true;
    }
  }
  return {
    promotionId: promotion.id,
    name: promotion.name,
    kind: promotion.rule.kind,
    times: evaluation.times,
    savings: evaluation.savings,
    allocations: [...byLine].map(([lineId, amount]) => ({ lineId, amount })),
  };
}

/** Greedy passes: the best saving first, then again on what the units have left. */
function runPass(list: Promotion[], units: readonly PromoUnit[], applications: PromotionApplication[]): void {
  let remaining = list;
  for (;;) {
    const winner = chooseWinner(remaining, units);
    if (!winner) return;
    const { promotion } = winner;
    applications.push(apply(promotion, winner.evaluation, units));
    const blocksBasket = BASKET_RULE_KINDS.has(promotion.rule.kind) && !promotion.stackable;
    remaining = remaining.filter(
      (p) =>
        p !== promotion &&
        !(promotion.exclusiveGroup !== undefined && p.exclusiveGroup === promotion.exclusiveGroup) &&
        !(blocksBasket && !p.stackable),
    );
  }
}

export function evaluatePromotions(
  lines: readonly PromoLine[],
  promotions: readonly Promotion[],
  context: PromotionContext,
): PromotionResult {
  const units = buildUnits(lines);
  const eligible = promotions.filter((p) => promotionRuleProblem(p) === null && isPromotionEligible(p, context));
  const applications: PromotionApplication[] = [];
  runPass(eligible.filter((p) => !BASKET_RULE_KINDS.has(p.rule.kind)), units, applications);
  runPass(eligible.filter((p) => BASKET_RULE_KINDS.has(p.rule.kind)), units, applications);
  const lineDiscounts = new Map<string, PromoLineDiscount[]>();
  for (const application of applications) {
    for (const { lineId, amount } of application.allocations) {
      const entries = lineDiscounts.get(lineId) ?? [];
      entries.push({ promotionId: application.promotionId, label: application.name, amount });
      lineDiscounts.set(lineId, entries);
    }
  }
  const totalSavings = applications.reduce((sum, a) => sum + a.savings, 0);
  return { applications, lineDiscounts, totalSavings };
}
