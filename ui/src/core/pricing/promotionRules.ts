import { applyPpm } from "./money";
import type { BogoRule, MixMatchRule, MultiBuyPriceRule, Promotion, Targets, TieredQtyRule } from "./promotionTypes";
import { BASKET_RULE_KINDS } from "./promotionTypes";
import {
  addDiscount,
  cheapestFirst,
  matchesTargets,
  mostRemainingFirst,
  spreadSavings,
  unitBenefit,
  type PromoUnit,
} from "./promotionUnits";

/** What one promotion would do to the units as they stand. */
export interface Evaluation {
  savings: number;
  times: number;
  /** Unit idx to discount, in the order the units were first discounted. */
  discounts: Map<number, number>;
  consumed: number[];
}

function emptyEvaluation(): Evaluation {
  return { savings: 0, times: 0, discounts: new Map(), consumed: [] };
}

function sumRem(units: readonly PromoUnit[]): number {
  return units.reduce((sum, u) => sum + u.rem, 0);
}

function matching(units: readonly PromoUnit[], targets: Targets | undefined): PromoUnit[] {
  return units.filter((u) => matchesTargets(targets, u));
}

function multiBuyPrice(rule: MultiBuyPriceRule, items: PromoUnit[], limit: number): Evaluation {
  const result = emptyEvaluation();
  const pool = matching(items, rule.targets).sort(mostRemainingFirst);
  for (let start = 0; start + rule.buyQty <= pool.length && result.times < limit; start += rule.buyQty) {
    const group = pool.slice(start, start + rule.buyQty);
    const saving = sumRem(group) - rule.price;
    if (saving <= 0) break;
    spreadSavings(saving, group, result.discounts);
    result.savings += saving;
    result.times += 1;
    result.consumed.push(...group.map((u) => u.idx));
  }
  return result;
}

function rewardUnit(result: Evaluation, unit: PromoUnit, ratePpm: number): void {
  const off = applyPpm(unit.rem, ratePpm);
  addDiscount(result.discounts, unit, off);
  result.savings += off;
}

function bogoWithinGroups(rule: BogoRule, items: PromoUnit[], limit: number): Evaluation {
  const result = emptyEvaluation();
  const pool = matching(items, rule.qualify).sort(mostRemainingFirst);
  const size = rule.buyQty + rule.getQty;
  for (let start = 0; start + size <= pool.length && result.times < limit; start += size) {
    const group = pool.slice(start, start + size);
    for (const unit of group.slice(rule.buyQty)) rewardUnit(result, unit, rule.rewardPctPpm);
    result.times += 1;
    result.consumed.push(...group.map((u) => u.idx));
  }
  return result;
}

function bogoWithRewards(rule: BogoRule, items: PromoUnit[], limit: number): Evaluation {
  const result = emptyEvaluation();
  const qualifiers = matching(items, rule.qualify).sort(mostRemainingFirst);
  const rewardOrder = rule.rewardPick === "most_expensive" ? mostRemainingFirst : cheapestFirst;
  const rewardPool = matching(items, rule.reward).sort(rewardOrder);
  const taken = new Set<PromoUnit>();
  let position = 0;
  while (result.times < limit && position + rule.buyQty <= qualifiers.length) {
    const group = qualifiers.slice(position, position + rule.buyQty).filter((u) => !taken.has(u));
    if (group.length < rule.buyQty) {
      position += 1;
      continue;
    }
    const rewards = rewardPool.filter((u) => !taken.has(u) && !group.includes(u)).slice(0, rule.getQty);
    if (rewards.length < rule.getQty) break;
    for (const unit of [...group, ...rewards]) taken.add(unit);
    for (const unit of rewards) rewardUnit(result, unit, rule.rewardPctPpm);
    result.times += 1;
    position += rule.buyQty;
  }
  result.consumed = [...taken].map((u) => u.idx);
  return result;
}

function tieredQty(rule: TieredQtyRule, items: PromoUnit[]): Evaluation {
  const result = emptyEvaluation();
  const pool = matching(items, rule.targets);
  const tier = [...rule.tiers].sort((a, b) => b.minQty - a.minQty).find((t) => t.minQty <= pool.length);
  if (!tier) return result;
  for (const unit of pool) {
    const off = unitBenefit(tier, unit);
    addDiscount(result.discounts, unit, off);
    result.savings += off;
    result.consumed.push(unit.idx);
  }
  result.times = 1;
  return result;
}

function mixMatch(rule: MixMatchRule, items: PromoUnit[], limit: number): Evaluation {
  const result = emptyEvaluation();
  const byRemaining = [...items].sort(mostRemainingFirst);
  const slotPools = rule.slots.map((slot) => matching(byRemaining, slot.targets));
  const taken = new Set<PromoUnit>();
  while (result.times < limit) {
    const picked: PromoUnit[] = [];
    for (const pool of slotPools) {
      const unit = pool.find((u) => !taken.has(u) && !picked.includes(u));
      if (!unit) break;
      picked.push(unit);
    }
    if (picked.length < slotPools.length) break;
    const saving = sumRem(picked) - rule.price;
    if (saving <= 0) break;
    spreadSavings(saving, picked, result.discounts);
    for (const unit of picked) taken.add(unit);
    result.savings += saving;
    result.times += 1;
  }
  result.consumed = [...taken].map((u) => u.idx);
  return result;
}

/** One promotion over the current units. The rule's values must have passed promotionRuleProblem. */
export function evaluateRule(promotion: Promotion, units: readonly PromoUnit[]): Evaluation {
  const rule = promotion.rule;
  const basket = BASKET_RULE_KINDS.has(rule.kind);
  const candidates = units.filter((u) => u.line.discountable && u.rem > 0 && (!u.used || promotion.stackable || basket));
  const items = candidates.filter((u) => !u.line.weighed);
  const limit = promotion.maxPerTxn ?? Number.POSITIVE_INFINITY;
  switch (rule.kind) {
    case "multi_buy_price":
      return multiBuyPrice(rule, items, limit);
    case "bogo":
      return rule.reward ? bogoWithRewards(rule, items, limit) : bogoWithinGroups(rule, items, limit);
    case "tiered_qty":
      return tieredQty(rule, items);
    case "mix_match":
      return mixMatch(rule, items, limit);
    case "time_markdown":
    case "loyalty_price": {
      const result = emptyEvaluation();
      const pool = matching(candidates, rule.targets);
      for (const unit of pool) {
        const off = unitBenefit(rule.benefit, unit);
        if (off <= 0) continue;
        addDiscount(result.discounts, unit, off);
        result.savings += off;
        result.consumed.push(unit.idx);
      }
      result.times = pool.length > 0 ? 1 : 0;
      return result;
    }
    case "basket_threshold":
    case "coupon": {
      const result = emptyEvaluation();
      const pool = matching(candidates, rule.targets);
      const base = sumRem(pool);
      if (base <= 0 || (rule.minSpend != null && base < rule.minSpend)) return result;
      const benefit = rule.benefit;
      const offer = benefit?.pctOffPpm != null ? applyPpm(base, benefit.pctOffPpm) : (benefit?.amountOff ?? 0);
      const saving = Math.min(base, offer);
      spreadSavings(saving, pool, result.discounts);
      result.savings = saving;
      result.times = 1;
      return result;
    }
  }
}
