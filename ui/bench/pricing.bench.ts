import { bench, describe } from "vitest";
import { MARKET_GH } from "../src/core/pricing/market";
import { evaluatePromotions } from "../src/core/pricing/promotionEngine";
import type { Promotion, PromotionRule } from "../src/core/pricing/promotionTypes";
import type { PromoLine } from "../src/core/pricing/promotionUnits";
import { computeTax } from "../src/core/tax/taxEngine";

const PRODUCTS = ["milk", "pie", "chips", "biscuit", "cola", "water", "oil", "rice5", "bread", "soap"];
const TAX_CLASS: Record<string, string> = { bread: "EXEMPT", milk: "ZERO" };

// 100 lines of one to three units each, with every fifth line weighed.
const lines: PromoLine[] = Array.from({ length: 100 }, (_, i) => {
  const productId = PRODUCTS[i % PRODUCTS.length] ?? "milk";
  const weighed = i % 5 === 4;
  const unitPrice = 300 + ((i * 137) % 1500);
  const qtyMilli = weighed ? 750 + i * 3 : (1 + (i % 3)) * 1000;
  return {
    lineId: `l${i}`,
    productId,
    departmentIds: [i % 2 ? "grocery" : "snacks", "store"],
    qtyMilli,
    unitPrice,
    amount: Math.round((qtyMilli * unitPrice) / 1000),
    weighed,
    discountable: i % 7 !== 0,
  };
});

const promo = (id: string, rule: PromotionRule, priority = 0, stackable = false): Promotion => ({
  id,
  code: id,
  name: id,
  rule,
  priority,
  stackable,
  requiresMember: false,
  startsAt: 0,
});

const promotions: Promotion[] = [
  promo("MILK3", { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 }, 1),
  promo("MEAL", {
    kind: "mix_match",
    price: 2000,
    slots: [
      { name: "main", targets: { products: ["pie"] } },
      { name: "snack", targets: { products: ["chips", "biscuit"] } },
      { name: "drink", targets: { products: ["cola", "water"] } },
    ],
  }, 1),
  promo("WATER6", { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] }),
  promo("MEMBER", { kind: "loyalty_price", targets: { products: ["oil", "rice5"] }, benefit: { pctOffPpm: 50000 } }, 0, true),
  promo("SNACKS", { kind: "time_markdown", targets: { departments: ["snacks"] }, benefit: { amountOff: 20 } }, 0, true),
  promo("SPEND300", { kind: "basket_threshold", minSpend: 30000, benefit: { pctOffPpm: 50000 } }),
];

const context = { now: Date.UTC(2026, 0, 2, 12), timezone: MARKET_GH.timezone, member: true, coupons: [] };
let sink = 0;

describe("100-line basket", () => {
  bench("baseline: plain sum of the line amounts", () => {
    let total = 0;
    for (const line of lines) total += line.amount;
    sink += total;
  });

  bench("promotions and tax", () => {
    const promos = evaluatePromotions(lines, promotions, context);
    const taxLines = lines.map((line) => {
      const off = (promos.lineDiscounts.get(line.lineId) ?? []).reduce((s, d) => s + d.amount, 0);
      return { lineId: line.lineId, taxClass: TAX_CLASS[line.productId] ?? "STD", amount: line.amount - off };
    });
    sink += computeTax(taxLines, MARKET_GH.tax).totalGross;
  });
});

export { sink };
