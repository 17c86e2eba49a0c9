import { PPM } from "./money";
import type { Benefit, Promotion } from "./promotionTypes";

/** Why a rule is refused; each such promotion gives no saving. */
export const RULE_PROBLEMS = {
  notObject: "rule is not an object",
  unknownKind: "rule kind is not known",
  buyQty: "buyQty must be a whole number of at least 1",
  getQty: "getQty must be a whole number of at least 1",
  price: "price must be a whole amount of 0 or more",
  rewardRate: "rewardPctPpm must be a whole rate from 0 to 1000000",
  noSlots: "mix_match needs at least one slot",
  slots: "slots must be records",
  tiers: "tiers must be a list of records",
  unitPrice: "a benefit's unitPrice must be 0 or more",
  schedule: "schedule is not a list of windows",
} as const;

export type RuleProblem = (typeof RULE_PROBLEMS)[keyof typeof RULE_PROBLEMS];

function isRecord(value: unknown): boolean {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function isListOfRecords(value: unknown): boolean {
  return Array.isArray(value) && value.every(isRecord);
}

function isCount(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 1;
}

function isAmount(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 0;
}

function benefitProblem(benefit: Benefit | undefined): RuleProblem | null {
  // Percentages and amounts off are clamped to the unit's amount; only a price below 0 is not.
  if (!benefit || benefit.pctOffPpm != null || benefit.amountOff != null) return null;
  return typeof benefit.unitPrice === "number" && benefit.unitPrice < 0 ? RULE_PROBLEMS.unitPrice : null;
}

function findProblem(promotion: Promotion): RuleProblem | null {
  if (promotion.schedule !== undefined && !isListOfRecords(promotion.schedule)) return RULE_PROBLEMS.schedule;
  if (!isRecord(promotion.rule)) return RULE_PROBLEMS.notObject;
  const r = promotion.rule;
  switch (r.kind) {
    case "multi_buy_price":
      if (!isCount(r.buyQty)) return RULE_PROBLEMS.buyQty;
      return isAmount(r.price) ? null : RULE_PROBLEMS.price;
    case "bogo":
      if (!isCount(r.buyQty)) return RULE_PROBLEMS.buyQty;
      if (!isCount(r.getQty)) return RULE_PROBLEMS.getQty;
      return isAmount(r.rewardPctPpm) && r.rewardPctPpm <= PPM ? null : RULE_PROBLEMS.rewardRate;
    case "mix_match":
      if (!Array.isArray(r.slots) || r.slots.length === 0) return RULE_PROBLEMS.noSlots;
      if (!isListOfRecords(r.slots)) return RULE_PROBLEMS.slots;
      return isAmount(r.price) ? null : RULE_PROBLEMS.price;
    case "tiered_qty":
      if (!isListOfRecords(r.tiers)) return RULE_PROBLEMS.tiers;
      for (const tier of r.tiers) {
        const problem = benefitProblem(tier);
        if (problem) return problem;
      }
      return null;
    case "time_markdown":
    case "loyalty_price":
    case "basket_threshold":
    case "coupon":
      return benefitProblem(r.benefit);
    default:
      return RULE_PROBLEMS.unknownKind;
  }
}

const checked = new WeakMap<Promotion, RuleProblem | null>();

/**
 * Why this promotion's values could loop the engine or discount more than an item costs,
 * or null when they are usable. Answered once per promotion object.
 */
export function promotionRuleProblem(promotion: Promotion): RuleProblem | null {
  let problem = checked.get(promotion);
  if (problem === undefined) {
    problem = findProblem(promotion);
    checked.set(promotion, problem);
  }
  return problem;
}
