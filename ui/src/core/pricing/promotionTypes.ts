/** Products and departments a rule applies to; a department covers its sub-departments. */
export interface Targets {
  products?: readonly string[];
  departments?: readonly string[];
}

/** The first key present, in this order, decides the benefit. */
export interface Benefit {
  pctOffPpm?: number;
  amountOff?: number;
  unitPrice?: number;
}

export interface ScheduleWindow {
  /** 1 = Monday … 7 = Sunday; absent means every day. */
  days?: readonly number[];
  /** "HH:MM", store-local 24-hour time. */
  from: string;
  to: string;
}

export interface MultiBuyPriceRule {
  kind: "multi_buy_price";
  targets?: Targets;
  buyQty: number;
  price: number;
}

export interface BogoRule {
  kind: "bogo";
  qualify?: Targets;
  buyQty: number;
  getQty: number;
  rewardPctPpm: number;
  reward?: Targets;
  rewardPick?: string;
}

export interface TieredQtyRule {
  kind: "tiered_qty";
  targets?: Targets;
  tiers: ReadonlyArray<Benefit & { minQty: number }>;
}

export interface MixMatchRule {
  kind: "mix_match";
  slots: ReadonlyArray<{ name: string; targets: Targets }>;
  price: number;
}

export interface UnitBenefitRule {
  kind: "time_markdown" | "loyalty_price";
  targets?: Targets;
  benefit: Benefit;
}

export interface BasketThresholdRule {
  kind: "basket_threshold";
  targets?: Targets;
  minSpend?: number;
  benefit: Benefit;
}

export interface CouponRule {
  kind: "coupon";
  code: string;
  targets?: Targets;
  minSpend?: number;
  benefit: Benefit;
}

export type PromotionRule =
  | MultiBuyPriceRule
  | BogoRule
  | TieredQtyRule
  | MixMatchRule
  | UnitBenefitRule
  | BasketThresholdRule
  | CouponRule;

export type PromotionKind = PromotionRule["kind"];

export const BASKET_RULE_KINDS: ReadonlySet<string> = new Set<PromotionKind>(["basket_threshold", "coupon"]);

export interface Promotion {
  id: string;
  code: string;
  name: string;
  rule: PromotionRule;
  priority: number;
  stackable: boolean;
  exclusiveGroup?: string;
  requiresMember: boolean;
  startsAt: number;
  endsAt?: number;
  schedule?: readonly ScheduleWindow[];
  maxPerTxn?: number;
}
