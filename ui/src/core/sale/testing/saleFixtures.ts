// A small in-memory catalogue, actors, clock and ids for the sale engine's tests and benchmark.
import type { CatalogProduct, CatalogReader } from "../../catalog/catalogTypes";
import { MARKET_GH } from "../../pricing/market";
import type { Promotion } from "../../pricing/promotionTypes";
import { makeActor } from "../../staff/permissions";
import { Cart } from "../cart";
import type { CartDeps } from "../cartTypes";

/** 2026-01-31 12:00 in Accra (UTC). */
export const NOON_2026_01_31 = Date.UTC(2026, 0, 31, 12);

export function product(id: string, over: Partial<CatalogProduct> = {}): CatalogProduct {
  return {
    id,
    name: `Product ${id}`,
    receiptName: id.toUpperCase(),
    departmentIds: ["dep-grocery"],
    taxClass: "STD",
    sellUnit: "each",
    isWeighed: false,
    ageMin: null,
    discountable: true,
    returnable: true,
    ...over,
  };
}

export const PRODUCTS: CatalogProduct[] = [
  product("rice"),
  product("beer", { ageMin: 18, depositProductId: "bottle" }),
  product("bottle", { name: "Bottle deposit", discountable: false, taxClass: "EXEMPT" }),
  product("tomato", { sellUnit: "kg", isWeighed: true }),
  product("yam", { sellUnit: "lb", isWeighed: true }),
  product("milk", { taxClass: "ZERO" }),
  product("unpriced"),
];

export const PRICES: Record<string, number> = { rice: 1000, beer: 1500, bottle: 50, tomato: 2000, yam: 1000, milk: 500 };

export class MemoryCatalog implements CatalogReader {
  constructor(
    readonly products: CatalogProduct[] = PRODUCTS,
    readonly prices: Record<string, number> = PRICES,
    readonly promotions: Promotion[] = [],
  ) {}

  product(id: string): CatalogProduct | null {
    return this.products.find((p) => p.id === id) ?? null;
  }

  unitPrice(productId: string): number | null {
    return this.prices[productId] ?? null;
  }

  activePromotions(at: number): readonly Promotion[] {
    return this.promotions.filter((p) => p.startsAt <= at && (p.endsAt === undefined || p.endsAt > at));
  }
}

export class FakeClock {
  constructor(public t: number = NOON_2026_01_31) {}
  readonly now = () => this.t;
}

export function sequentialIds(prefix = "id"): () => string {
  let n = 0;
  return () => `${prefix}-${++n}`;
}

export const cashier = makeActor("emp-cashier", { "line.void": 0, "discount.manual": 0, "price.override": 0 });
export const supervisor = makeActor("emp-super", {
  "line.void": null,
  "discount.manual": null,
  "price.override": null,
  "expired.override": 0,
});

export function makeCart(over: Partial<CartDeps> = {}, clock = new FakeClock()): Cart {
  return new Cart({ catalog: new MemoryCatalog(), market: MARKET_GH, now: clock.now, newId: sequentialIds("line"), ...over });
}

/** An item intent as the scan interpreter gives it. */
export function item(productId: string, fields: { qtyMilli?: number; priceMinor?: number; weightG?: number; expiry?: string; batch?: string } = {}) {
  return { kind: "item" as const, productId, code: `code-${productId}`, entry: "scan" as const, qtyMilli: 1000, ...fields };
}
