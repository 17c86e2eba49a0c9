import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { CatalogSnapshot } from "../src/core/catalog/catalogTypes";
import { openCatalog } from "../src/core/catalog/openCatalog";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { insertStatement } from "../src/core/db/statements";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
let db: DevHttpDatabaseClient;
let snapshot: CatalogSnapshot;
const logged: string[] = [];

const department = (id: string, parentId: string | null, ageMin: number | null, deleted = 0) =>
  insertStatement("department", { id, parent_id: parentId, code: id.toUpperCase(), name: id, age_min: ageMin, version: 1, deleted });

const product = (id: string, name: string, departmentId: string, extra: Record<string, unknown> = {}) =>
  insertStatement("product", {
    id,
    sku: id,
    name,
    receipt_name: name,
    department_id: departmentId,
    tax_class_id: "tc-std",
    sell_unit: "each",
    version: 1,
    ...extra,
  });

const price = (id: string, productId: string, unitPrice: number, extra: Record<string, unknown> = {}) =>
  insertStatement("price", { id, product_id: productId, unit_price: unitPrice, effective_from: 0, version: 1, ...extra });

const code = (value: string, productId: string, kind = "ean13", packQtyMilli = 1000) =>
  insertStatement("product_code", { code: value, product_id: productId, kind, pack_qty_milli: packQtyMilli, version: 1 });

const promotion = (id: string, rule: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
  insertStatement("promotion", {
    id,
    code: id.toUpperCase(),
    name: `Promo ${id}`,
    kind: rule.kind,
    rule_json: JSON.stringify(rule),
    starts_at: 0,
    version: 1,
    ...extra,
  });

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  const store = (id: string) =>
    insertStatement("store", { id, code: id, name: id, timezone: "Africa/Accra", currency: "GHS", version: 1 });
  await db.batch([
    store("store-osu"),
    store("store-tema"),
    department("food", null, null),
    department("alcohol", "food", 18),
    department("spirits", "alcohol", null),
    department("gone", null, null, 1),
    product("gin", "Dry Gin", "spirits"),
    product("water", "Water", "food", { deposit_product_id: "gin" }),
    product("soap", "Soap", "gone"),
    product("old", "Old Stock", "food", { active: 0 }),
    product("deleted", "Deleted", "food", { deleted: 1 }),
    price("p1", "water", 500, { priority: 5 }),
    price("p2", "water", 450, { store_id: "store-osu" }),
    price("p3", "water", 300, { store_id: "store-tema", priority: 9 }),
    price("p4", "water", 100, { store_id: "store-osu", priority: 9, deleted: 1 }),
    price("p5", "gin", 3000, { effective_from: 1000, effective_to: 2000 }),
    code("06031000000107", "water"),
    code("CASE6", "water", "internal", 6000),
    code("00000000000017", "old"),
    insertStatement("variable_measure_rule", {
      id: "vm-21",
      prefix: "21",
      total_length: 13,
      item_start: 2,
      item_len: 5,
      value_start: 7,
      value_len: 5,
      value_kind: "weight_g",
      value_decimals: 3,
      version: 1,
    }),
    promotion("water6", { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] }, {
      ends_at: 5000,
      schedule_json: JSON.stringify([{ days: [5], from: "22:00", to: "02:00" }]),
      exclusive_group: "",
      max_per_txn: 1,
    }),
    promotion("zero", { kind: "multi_buy_price", buyQty: 0, price: 100 }),
    promotion("dropped", { kind: "coupon", code: "X", benefit: { amountOff: 1 } }, { deleted: 1 }),
  ]);
  snapshot = await openCatalog(db, "store-osu", { log: (level, message) => logged.push(`${level} ${message}`) });
});

afterAll(async () => {
  await host.stop();
});

describe("the catalogue read from the lane database", () => {
  test("loads active, undeleted products with their department chain and age", () => {
    expect(snapshot.productCount).toBe(3);
    expect(snapshot.catalog.product("gin")).toMatchObject({ departmentIds: ["spirits", "alcohol", "food"], ageMin: 18, taxClass: "STD", isWeighed: false });
    expect(snapshot.catalog.product("water")).toMatchObject({ depositProductId: "gin", discountable: true, returnable: true });
    expect(snapshot.catalog.product("soap")?.departmentIds).toEqual([]);
    expect(snapshot.catalog.product("old")).toBeNull();
    expect(snapshot.catalog.product("deleted")).toBeNull();
  });

  test("read a row at a time, the catalogue is the one read a page at a time", async () => {
    const paged = await openCatalog(db, "store-osu", { pageRows: 1 });
    expect(paged.productCount).toBe(3);
    expect(paged.search("").map((p) => p.id)).toEqual(snapshot.search("").map((p) => p.id));
    for (const at of [10, 1999]) {
      expect(paged.catalog.unitPrice("water", at, "regular")).toBe(snapshot.catalog.unitPrice("water", at, "regular"));
      expect(paged.catalog.unitPrice("gin", at, "regular")).toBe(snapshot.catalog.unitPrice("gin", at, "regular"));
    }
    for (const value of ["06031000000107", "CASE6", "00000000000017"]) expect(paged.codes.findByCode(value)).toEqual(snapshot.codes.findByCode(value));
  });

  test("prices of this store and the chain only, the store's own first", () => {
    expect(snapshot.catalog.unitPrice("water", 10, "regular")).toBe(450);
    expect(snapshot.catalog.unitPrice("gin", 1999, "regular")).toBe(3000);
    expect(snapshot.catalog.unitPrice("gin", 2000, "regular")).toBeNull();
  });

  test("codes, label rules and promotions as stored", () => {
    expect(snapshot.codes.findByCode("CASE6")).toEqual({ productId: "water", packQtyMilli: 6000, isWeighed: false, sellUnit: "each" });
    expect(snapshot.codes.findByCode("00000000000017")).toBeNull();
    expect(snapshot.codes.variableRules()).toEqual([
      { prefix: "21", totalLength: 13, itemStart: 2, itemLen: 5, valueStart: 7, valueLen: 5, valueKind: "weight_g", valueDecimals: 3, priority: 0 },
    ]);
    const [water6, zero] = snapshot.catalog.activePromotions(10);
    expect(water6).toEqual({
      id: "water6",
      code: "WATER6",
      name: "Promo water6",
      rule: { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] },
      priority: 0,
      stackable: false,
      requiresMember: false,
      startsAt: 0,
      endsAt: 5000,
      schedule: [{ days: [5], from: "22:00", to: "02:00" }],
      maxPerTxn: 1,
    });
    expect(zero?.id).toBe("zero");
    expect(snapshot.catalog.activePromotions(5000).map((p) => p.id)).toEqual(["zero"]);
    expect(logged).toEqual(["WARN promotion ZERO gives no saving: buyQty must be a whole number of at least 1"]);
  });

  test("a re-activated product is found after a reload; a bad rule leaves the catalogue as it was", async () => {
    await db.batch([{ sql: "UPDATE product SET active = 1 WHERE id = ?", params: ["old"] }]);
    expect(snapshot.codes.findByCode("00000000000017")).toBeNull();
    expect(await snapshot.reload()).toBe(4);
    expect(snapshot.codes.findByCode("00000000000017")).toMatchObject({ productId: "old" });

    await db.batch([promotion("broken", { kind: "coupon" }, { rule_json: "{kind:" }), { sql: "UPDATE product SET active = 0 WHERE id = ?", params: ["old"] }]);
    await expect(snapshot.reload()).rejects.toThrow();
    expect(snapshot.productCount).toBe(4);
    expect(snapshot.codes.findByCode("00000000000017")).toMatchObject({ productId: "old" });
  });
});
