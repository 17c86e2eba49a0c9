// Cart operations on a full basket: add a line, void a line, recompute the totals, at 200 and
// 400 lines. The baseline, measured in the same run, is one plain pass over the lines summing
// their amounts: the least any per-line work can cost.
import { bench, describe } from "vitest";
import { MARKET_GH } from "../src/core/pricing/market";
import type { Promotion } from "../src/core/pricing/promotionTypes";
import { makeActor } from "../src/core/staff/permissions";
import { Cart } from "../src/core/sale/cart";
import { lineExtended } from "../src/core/sale/cartLineMath";
import { FakeClock, item, MemoryCatalog, product, sequentialIds } from "../src/core/sale/testing/saleFixtures";

const PRODUCT_IDS = Array.from({ length: 40 }, (_, i) => `p${i}`);
const products = PRODUCT_IDS.map((id, i) => product(id, { departmentIds: [i % 2 ? "dep-a" : "dep-b", "dep-root"], taxClass: i % 9 === 0 ? "ZERO" : "STD" }));
const prices = Object.fromEntries(PRODUCT_IDS.map((id, i) => [id, 150 + ((i * 137) % 2500)]));

const promo = (id: string, rule: Promotion["rule"], stackable = false): Promotion => ({
  id, code: id, name: id, rule, priority: 0, stackable, requiresMember: false, startsAt: 0,
});
const promotions = [
  promo("multi", { kind: "multi_buy_price", targets: { products: ["p1", "p2", "p3"] }, buyQty: 3, price: 1000 }),
  promo("markdown", { kind: "time_markdown", targets: { departments: ["dep-a"] }, benefit: { pctOffPpm: 50000 } }, true),
  promo("basket", { kind: "basket_threshold", minSpend: 50000, benefit: { pctOffPpm: 20000 } }),
];
const catalog = new MemoryCatalog(products, prices, promotions);
const actor = makeActor("emp-bench", { "line.void": null });

function cartWith(lines: number): Cart {
  const cart = new Cart({ catalog, market: MARKET_GH, now: new FakeClock().now, newId: sequentialIds("l") });
  for (let i = 0; i < lines; i++) cart.addFromIntent(item(PRODUCT_IDS[i % PRODUCT_IDS.length]!, { qtyMilli: 1000 * (1 + (i % 3)) }), actor);
  cart.totals();
  return cart;
}

for (const size of [200, 400]) {
  describe(`${size}-line cart`, () => {
    const cart = cartWith(size);
    let k = 0;

    bench("baseline: one pass over the lines", () => {
      let sum = 0;
      for (const line of cart.activeLines) sum += lineExtended(line);
      if (sum < 0) throw new Error("unreachable");
    });

    bench("add a line", () => {
      cart.addFromIntent(item(PRODUCT_IDS[k++ % PRODUCT_IDS.length]!), actor);
      // Keep the cart at its size for the next round.
      cart.lines.pop();
    });

    bench("void a line", () => {
      const line = cart.lines[k++ % size]!;
      cart.voidLine(line.id, actor);
      line.voided = false;
    });

    bench("totals after a change", () => {
      cart.dirty();
      cart.totals();
    });
  });
}
