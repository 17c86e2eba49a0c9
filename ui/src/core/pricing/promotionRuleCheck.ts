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
  benefitValue: "a benefit's value must be a whole number",
  targets: "targets must be records with lists of ids",
  schedule: "schedule is not a list of windows",
} as const;

export type RuleProblem = (typeof RULE_PROBLEMS)[keyof typeof RULE_PROBLEMS];

function isRecord(value: unknown): boolean {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function isListOfRecords(value: unknown): boolean {
  return Array.isArray(value) && value.every(isRecord);
}

/** A window the schedule check can read without failing: text times and a list of days, if any. */
function isWindow(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const { from, to, days } = value as Record<string, unknown>;
  return typeof from === "string" && typeof to === "string" && (days == null || Array.isArray(days));
}

function isCount(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 1;
}

function isAmount(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 0;
}

function isIdList(value: unknown): boolean {
  return value == null || (Array.isArray(value) && value.every((id) => typeof id === "string"));
}

/** Absent targets match every unit; present ones must be readable without failing. */
function targetsProblem(...targets: unknown[]): RuleProblem | null {
  for (const t of targets) {
    if (t == null) continue;
    if (!isRecord(t)) return RULE_PROBLEMS.targets;
    const { products, departments } = t as Record<string, unknown>;
    if (!isIdList(products) || !isIdList(departments)) return RULE_PROBLEMS.targets;
  }
  return null;
}

const BENEFIT_KEYS = ["pctOffPpm", "amountOff", "unitPrice"] as const;

function benefitProblem(benefit: Benefit | undefined): RuleProblem | null {
  if (!benefit) return null;
  const key = BENEFIT_KEYS.find((k) => benefit[k] != null);
  if (key === undefined) return null;
  // A value that is not a whole number would put fractions or NaN into amounts.
  if (!Number.isInteger(benefit[key])) return RULE_PROBLEMS.benefitValue;
  // Percentages and amounts off are clamped to the unit's amount; only a price below 0 is not.
  return key === "unitPrice" && (benefit.unitPrice as number) < 0 ? RULE_PROBLEMS.unitPrice : null;
}

function findProblem(promotion: Promotion): RuleProblem | null {
  if (promotion.schedule !== undefined && !(Array.isArray(promotion.schedule) && promotion.schedule.every(isWindow))) {
    return RULE_PROBLEMS.schedule;
  }
  if (!isRecord(promotion.rule)) return RULE_PROBLEMS.notObject;
  const r = promotion.rule;
  switch (r.kind) {
    case "multi_buy_price":
      if (!isCount(r.buyQty)) return RULE_PROBLEMS.buyQty;
      if (!isAmount(r.price)) return RULE_PROBLEMS.price;
      return targetsProblem(r.targets);
    case "bogo":
      if (targetsProblem(r.qualify, r.reward)) return RULE_PROBLEMS.targets;
      if (!isCount(r.buyQty)) return RULE_PROBLEMS.buyQty;
      if (!isCount(r.getQty)) return RULE_PROBLEMS.getQty;
      return isAmount(r.rewardPctPpm) && r.rewardPctPpm <= PPM ? null : RULE_PROBLEMS.rewardRate;
    case "mix_match":
      if (!Array.isArray(r.slots) || r.slots.length === 0) return RULE_PROBLEMS.noSlots;
      if (!isListOfRecords(r.slots)) return RULE_PROBLEMS.slots;
      if (targetsProblem(...r.slots.map((slot) => slot.targets))) return RULE_PROBLEMS.targets;
      return isAmount(r.price) ? null : RULE_PROBLEMS.price;
    case "tiered_qty":
      if (targetsProblem(r.targets)) return RULE_PROBLEMS.targets;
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
      return targetsProblem(r.targets) ?? benefitProblem(r.benefit);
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
