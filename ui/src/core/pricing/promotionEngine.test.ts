import { describe, expect, test } from "vitest";
import { evaluatePromotions, type PromotionContext } from "./promotionEngine";
import type { Promotion, PromotionRule } from "./promotionTypes";
import type { PromoLine } from "./promotionUnits";

const NOW = Date.UTC(2026, 0, 2, 12, 0);
const context: PromotionContext = { now: NOW, timezone: "Africa/Accra", member: false, coupons: [] };

function line(lineId: string, unitPrice: number, qty = 1, extra: Partial<PromoLine> = {}): PromoLine {
  const qtyMilli = qty * 1000;
  return {
    lineId,
    productId: lineId,
    departmentIds: ["dept"],
    qtyMilli,
    unitPrice,
    amount: Math.round((qtyMilli * unitPrice) / 1000),
    weighed: false,
    discountable: true,
    ...extra,
  };
}

function promo(id: string, rule: PromotionRule | Record<string, unknown>, extra: Partial<Promotion> = {}): Promotion {
  return {
    id,
    code: id.toUpperCase(),
    name: `Promo ${id}`,
    rule: rule as PromotionRule,
    priority: 0,
    stackable: false,
    requiresMember: false,
    startsAt: 0,
    ...extra,
  };
}

const summary = (lines: PromoLine[], promotions: Promotion[], ctx: Partial<PromotionContext> = {}) => {
  const result = evaluatePromotions(lines, promotions, { ...context, ...ctx });
  return result.applications.map((a) => ({ id: a.promotionId, times: a.times, savings: a.savings, allocations: a.allocations }));
};

describe("promotion kinds", () => {
  test.each<[string, PromoLine[], Promotion, Array<{ lineId: string; amount: number }>, number]>([
    [
      "multi-buy 3 for 3000 over four units of 1100: one group, fourth unit untouched",
      [line("milk", 1100, 4)],
      promo("m", { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 }),
      [{ lineId: "milk", amount: 300 }],
      1,
    ],
    [
      "meal deal spreads 300 over 1200, 500 and 600",
      [line("pie", 1200), line("chips", 500), line("cola", 600)],
      promo("meal", {
        kind: "mix_match",
        price: 2000,
        slots: [
          { name: "main", targets: { products: ["pie"] } },
          { name: "snack", targets: { products: ["chips"] } },
          { name: "drink", targets: { products: ["cola"] } },
        ],
      }),
      [{ lineId: "pie", amount: 157 }, { lineId: "chips", amount: 65 }, { lineId: "cola", amount: 78 }],
      1,
    ],
    [
      "six waters at 10% off save 50 each",
      [line("water", 500, 6)],
      promo("w", { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] }),
      [{ lineId: "water", amount: 300 }],
      1,
    ],
    [
      "buy one get one free pairs the dearest units",
      [line("a", 1000), line("b", 800), line("c", 500), line("d", 300)],
      promo("b1", { kind: "bogo", buyQty: 1, getQty: 1, rewardPctPpm: 1_000_000 }),
      [{ lineId: "b", amount: 800 }, { lineId: "d", amount: 300 }],
      2,
    ],
    [
      "buy two, get the cheaper reward at half price",
      [line("q", 1000, 3), line("r1", 800), line("r2", 500)],
      promo("b2", { kind: "bogo", buyQty: 2, getQty: 1, rewardPctPpm: 500000, qualify: { products: ["q"] }, reward: { products: ["r1", "r2"] } }),
      [{ lineId: "r2", amount: 250 }],
      1,
    ],
    [
      "buy two, get the dearest reward at half price, twice",
      [line("q", 1000, 4), line("r1", 800), line("r2", 500)],
      promo("b3", {
        kind: "bogo",
        buyQty: 2,
        getQty: 1,
        rewardPctPpm: 500000,
        qualify: { products: ["q"] },
        reward: { products: ["r1", "r2"] },
        rewardPick: "most_expensive",
      }),
      [{ lineId: "r1", amount: 400 }, { lineId: "r2", amount: 250 }],
      2,
    ],
    [
      "200 off per kg on 1.5 kg",
      [line("meat", 6000, 1, { qtyMilli: 1500, amount: 9000, weighed: true })],
      promo("md", { kind: "time_markdown", targets: { products: ["meat"] }, benefit: { amountOff: 200 } }),
      [{ lineId: "meat", amount: 300 }],
      1,
    ],
    [
      "a department target covers its sub-departments",
      [line("x", 1000, 1, { departmentIds: ["sub", "top"] }), line("y", 1000, 1, { departmentIds: ["other"] })],
      promo("dep", { kind: "time_markdown", targets: { departments: ["top"] }, benefit: { unitPrice: 900 } }),
      [{ lineId: "x", amount: 100 }],
      1,
    ],
    [
      "2.5 units of an each item count as one unit worth the line",
      [line("x", 400, 2.5), line("y", 1000)],
      promo("bx", { kind: "bogo", buyQty: 1, getQty: 1, rewardPctPpm: 1_000_000 }),
      [{ lineId: "y", amount: 1000 }],
      1,
    ],
  ])("%s", (_title, lines, promotion, allocations, times) => {
    const [application] = summary(lines, [promotion]);
    expect(application?.allocations).toEqual(allocations);
    expect(application?.times).toBe(times);
    expect(application?.savings).toBe(allocations.reduce((s, a) => s + a.amount, 0));
  });

  test.each<[string, PromoLine[], Promotion]>([
    ["five waters do not reach the six tier", [line("water", 500, 5)], promo("w", { kind: "tiered_qty", tiers: [{ minQty: 6, pctOffPpm: 100000 }] })],
    ["a group dearer than its units saves nothing", [line("x", 500, 2)], promo("m", { kind: "multi_buy_price", buyQty: 2, price: 1000 })],
    ["a line that may not be discounted", [line("x", 1000, 2, { discountable: false })], promo("m", { kind: "multi_buy_price", buyQty: 2, price: 1500 })],
    ["a targets record with empty lists matches nothing", [line("x", 1000)], promo("t", { kind: "time_markdown", targets: { products: [] }, benefit: { amountOff: 1 } })],
    ["a unit with nothing left takes no part", [line("x", 1000, 2), line("free", 0)], promo("m", { kind: "multi_buy_price", buyQty: 3, price: 1500 })],
    ["weighed lines take no part in multi-buys", [line("x", 1000, 1, { weighed: true, qtyMilli: 2000, amount: 2000 })], promo("m", { kind: "multi_buy_price", buyQty: 1, price: 1 })],
  ])("no saving: %s", (_title, lines, promotion) => {
    expect(summary(lines, [promotion])).toEqual([]);
  });

  test.each([
    ["bounds a multi-buy", promo("m", { kind: "multi_buy_price", buyQty: 2, price: 1500 }, { maxPerTxn: 1 }), 1, 500],
    ["does not bound a tiered rule", promo("t", { kind: "tiered_qty", tiers: [{ minQty: 2, amountOff: 100 }] }, { maxPerTxn: 1 }), 1, 600],
  ])("a limit of one per sale %s", (_title, promotion, times, savings) => {
    expect(summary([line("x", 1000, 6)], [promotion])).toMatchObject([{ times, savings }]);
  });
});

describe("choosing among promotions", () => {
  test("of one exclusive group only the best applies", () => {
    const lines = [line("x", 1000)];
    const got = summary(lines, [
      promo("big", { kind: "time_markdown", benefit: { amountOff: 100 } }, { exclusiveGroup: "g", stackable: true }),
      promo("small", { kind: "time_markdown", benefit: { amountOff: 80 } }, { exclusiveGroup: "g", stackable: true }),
    ]);
    expect(got.map((a) => a.id)).toEqual(["big"]);
  });

  test("equal savings go to the higher priority, and the other sees what is left", () => {
    const got = summary([line("x", 1000)], [
      promo("pct", { kind: "time_markdown", benefit: { pctOffPpm: 300000 } }, { stackable: true }),
      promo("amt", { kind: "time_markdown", benefit: { amountOff: 300 } }, { stackable: true, priority: 1 }),
    ]);
    expect(got.map((a) => [a.id, a.savings])).toEqual([
      ["amt", 300],
      ["pct", 210],
    ]);
  });

  test.each([
    ["stackable loyalty price discounts what the multi-buy left", true, [["multi", 500], ["member", 76]]],
    ["non-stackable loyalty price finds the units used", false, [["multi", 500]]],
  ])("%s", (_title, stackable, expected) => {
    const got = summary(
      [line("x", 1000, 2)],
      [
        promo("multi", { kind: "multi_buy_price", buyQty: 2, price: 1500 }),
        promo("member", { kind: "loyalty_price", benefit: { pctOffPpm: 50000 } }, { stackable }),
      ],
      { member: true },
    );
    expect(got.map((a) => [a.id, a.savings])).toEqual(expected);
  });

  test("basket promotions come after item ones, on what is left, used units included", () => {
    const got = summary(
      [line("milk", 11000, 3), line("x", 2000)],
      [
        promo("spend", { kind: "basket_threshold", minSpend: 30000, benefit: { pctOffPpm: 50000 } }),
        promo("milk3", { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 30000 }),
      ],
    );
    // 32000 left after the multi-buy: 5% is 1600, shared 1500 : 100.
    expect(got).toEqual([
      { id: "milk3", times: 1, savings: 3000, allocations: [{ lineId: "milk", amount: 3000 }] },
      { id: "spend", times: 1, savings: 1600, allocations: [{ lineId: "milk", amount: 1500 }, { lineId: "x", amount: 100 }] },
    ]);
  });

  test("a non-stackable basket promotion removes the other non-stackable ones", () => {
    const got = summary([line("x", 10000)], [
      promo("b1", { kind: "basket_threshold", benefit: { amountOff: 500 } }),
      promo("b2", { kind: "basket_threshold", benefit: { amountOff: 300 } }),
      promo("b3", { kind: "basket_threshold", benefit: { amountOff: 100 } }, { stackable: true }),
    ]);
    expect(got.map((a) => a.id)).toEqual(["b1", "b3"]);
  });

  test("line discounts follow the applications in order", () => {
    const result = evaluatePromotions(
      [line("x", 1000)],
      [
        promo("a", { kind: "time_markdown", benefit: { amountOff: 100 } }, { stackable: true }),
        promo("b", { kind: "time_markdown", benefit: { amountOff: 50 } }, { stackable: true }),
      ],
      context,
    );
    expect(result.lineDiscounts.get("x")).toEqual([
      { promotionId: "a", label: "Promo a", amount: 100 },
      { promotionId: "b", label: "Promo b", amount: 50 },
    ]);
    expect(result.totalSavings).toBe(150);
  });
});

describe("eligibility", () => {
  const markdown = { kind: "time_markdown", benefit: { amountOff: 100 } } as const;
  test.each<[string, Promotion, Partial<PromotionContext>, boolean]>([
    ["coupon without its code", promo("c", { kind: "coupon", code: "SAVE", benefit: { amountOff: 100 } }), { coupons: ["save"] }, false],
    ["coupon with its code", promo("c", { kind: "coupon", code: "SAVE", benefit: { amountOff: 100 } }), { coupons: ["SAVE"] }, true],
    ["loyalty price without a member", promo("l", { kind: "loyalty_price", benefit: { amountOff: 100 } }), {}, false],
    ["members-only without a member", promo("m", markdown, { requiresMember: true }), {}, false],
    ["members-only with a member", promo("m", markdown, { requiresMember: true }), { member: true }, true],
    ["not started", promo("s", markdown, { startsAt: NOW + 1 }), {}, false],
    ["ends now", promo("e", markdown, { endsAt: NOW }), {}, false],
    ["ends later", promo("e", markdown, { endsAt: NOW + 1 }), {}, true],
    ["outside its schedule (Friday noon)", promo("s", markdown, { schedule: [{ days: [5], from: "22:00", to: "02:00" }] }), {}, false],
    ["inside its schedule (Friday noon)", promo("s", markdown, { schedule: [{ days: [5], from: "09:00", to: "17:00" }] }), {}, true],
  ])("%s", (_title, promotion, ctx, applies) => {
    expect(summary([line("x", 1000)], [promotion], ctx).length).toBe(applies ? 1 : 0);
  });
});

describe("rules whose values would loop or over-discount give no saving", () => {
  test.each<[string, Record<string, unknown>]>([
    ["multi-buy of 0 units", { kind: "multi_buy_price", buyQty: 0, price: 100 }],
    ["multi-buy of -2 units", { kind: "multi_buy_price", buyQty: -2, price: 100 }],
    ["multi-buy at a negative price", { kind: "multi_buy_price", buyQty: 2, price: -500 }],
    ["bogo buying 0", { kind: "bogo", buyQty: 0, getQty: 1, rewardPctPpm: 1_000_000 }],
    ["bogo getting 0 with rewards", { kind: "bogo", buyQty: 0, getQty: 0, rewardPctPpm: 1_000_000, reward: {} }],
    ["bogo over 100% off", { kind: "bogo", buyQty: 1, getQty: 1, rewardPctPpm: 2_000_000 }],
    ["mix and match without slots", { kind: "mix_match", slots: [], price: 0 }],
    ["mix and match at a negative price", { kind: "mix_match", slots: [{ name: "a", targets: {} }], price: -1 }],
    ["markdown to a negative unit price", { kind: "time_markdown", benefit: { unitPrice: -100 } }],
    ["tier with a negative unit price", { kind: "tiered_qty", tiers: [{ minQty: 1, unitPrice: -1 }] }],
    ["a kind the engine does not know", { kind: "free_lunch" }],
    ["a tier that is not a record", { kind: "tiered_qty", tiers: [null] }],
    ["a slot that is not a record", { kind: "mix_match", slots: [null], price: 0 }],
    ["products that are not a list", { kind: "time_markdown", targets: { products: { x: 1 } }, benefit: { amountOff: 1 } }],
    ["departments given as one text", { kind: "multi_buy_price", targets: { departments: "dept" }, buyQty: 2, price: 1 }],
    ["a reward that is not a record", { kind: "bogo", buyQty: 1, getQty: 1, rewardPctPpm: 1, reward: "x" }],
    ["a slot whose targets are a list", { kind: "mix_match", slots: [{ name: "a", targets: ["x"] }], price: 0 }],
    ["a percentage given as text", { kind: "time_markdown", benefit: { pctOffPpm: "half" } }],
    ["an amount off with a fraction", { kind: "coupon", code: "", benefit: { amountOff: 10.5 } }],
    ["a tier price given as text", { kind: "tiered_qty", tiers: [{ minQty: 1, unitPrice: "1" }] }],
  ])("%s", (_title, rule) => {
    const honest = promo("ok", { kind: "time_markdown", benefit: { amountOff: 10 } });
    const got = summary([line("x", 1000, 4), line("y", 800, 2)], [promo("bad", rule), honest]);
    expect(got.map((a) => a.id)).toEqual(["ok"]);
  });

  test.each([
    ["a number", 42],
    ["null", null],
  ])("a rule that is %s", (_title, rule) => {
    expect(summary([line("x", 1000)], [promo("bad", rule as unknown as Record<string, unknown>)])).toEqual([]);
  });

  test.each<[string, unknown]>([
    ["not a list of windows", { from: "09:00" }],
    ["a window time that is not text", [{ from: 900, to: "17:00" }]],
    ["days that are not a list", [{ days: 5, from: "09:00", to: "17:00" }]],
  ])("a schedule with %s", (_title, schedule) => {
    const bad = promo("bad", { kind: "time_markdown", benefit: { amountOff: 10 } }, { schedule: schedule as never });
    expect(summary([line("x", 1000)], [bad])).toEqual([]);
  });
});
