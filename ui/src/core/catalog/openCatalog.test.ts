import { beforeEach, describe, expect, test, vi } from "vitest";
import type { Row } from "../db/databaseClient";
import { FakeCatalogDatabase, type CatalogTables } from "./fakeCatalogDatabase";
import { openCatalog } from "./openCatalog";
import { PROMOTIONS_SQL } from "./catalogQueries";
import { CATALOGUE_PAGE_ROWS } from "./readInPages";

const product = (id: string, name: string, departmentId: string, extra: Row = {}): Row => ({
  id,
  name,
  receipt_name: name.slice(0, 24),
  department_id: departmentId,
  tax_code: "STD",
  sell_unit: "each",
  is_weighed: 0,
  age_min: null,
  discountable: 1,
  returnable: 1,
  deposit_product_id: null,
  ...extra,
});

const price = (productId: string, unitPrice: number, extra: Row = {}): Row => ({
  product_id: productId,
  store_id: null,
  price_list: "regular",
  unit_price: unitPrice,
  effective_from: 0,
  effective_to: null,
  priority: 0,
  ...extra,
});

const promotion = (id: string, rule: unknown, extra: Row = {}): Row => ({
  id,
  code: id.toUpperCase(),
  name: `Promo ${id}`,
  kind: (rule as { kind?: string }).kind ?? "",
  rule_json: JSON.stringify(rule),
  priority: 0,
  stackable: 0,
  exclusive_group: null,
  requires_member: 0,
  coupon_code: null,
  starts_at: 0,
  ends_at: null,
  schedule_json: null,
  max_per_txn: null,
  ...extra,
});

function tables(): CatalogTables {
  return {
    department: [
      { id: "store", parent_id: null, age_min: null, name: "All departments" },
      { id: "drinks", parent_id: "store", age_min: null, name: "Drinks" },
      { id: "alcohol", parent_id: "store", age_min: 18, name: "Alcohol" },
      { id: "spirits", parent_id: "alcohol", age_min: null, name: "Spirits" },
      { id: "loop-a", parent_id: "loop-b", age_min: null, name: "Loop A" },
      { id: "loop-b", parent_id: "loop-a", age_min: null, name: "Loop B" },
    ],
    product: [
      product("water", "Water 1.5L", "drinks", { deposit_product_id: "" }),
      product("cola", "Cola 500ml", "drinks", { deposit_product_id: "bottle" }),
      product("gin", "Dry Gin", "spirits"),
      product("shandy", "Shandy", "alcohol", { age_min: 0 }),
      product("orphan", "Orphan Soap", "gone"),
      product("looped", "Looped Thing", "loop-a"),
      product("chicken", "Chicken Thighs", "store", { sell_unit: "kg", is_weighed: 1, discountable: 0, returnable: 0 }),
    ],
    price: [
      price("water", 500, { priority: 5 }),
      price("water", 450, { store_id: "store-osu" }),
      price("water", 400, { price_list: "member" }),
      price("cola", 900),
      price("cola", 950, { effective_from: 1000 }),
      price("gin", 3000, { effective_from: 1000, effective_to: 2000 }),
      price("gone", 1),
    ],
    product_code: [
      { code: "06031000000107", product_id: "water", pack_qty_milli: 1000 },
      { code: "CASE6", product_id: "water", pack_qty_milli: 6000 },
      { code: "20501", product_id: "chicken", pack_qty_milli: 1000 },
      { code: "00000000000017", product_id: "inactive", pack_qty_milli: 1000 },
    ],
    variable_measure_rule: [
      { id: "vm-0", prefix: "21", total_length: 13, item_start: 2, item_len: 5, value_start: 7, value_len: 5, value_kind: "weight_g", value_decimals: 3, has_price_check_digit: 0, priority: 0 },
    ],
    promotion: [
      promotion("milk", { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 }),
      promotion("night", { kind: "time_markdown", benefit: { amountOff: 10 } }, {
        starts_at: 1000,
        ends_at: 5000,
        exclusive_group: "g",
        schedule_json: JSON.stringify([{ from: "22:00", to: "02:00" }]),
        max_per_txn: 2,
        stackable: 1,
        requires_member: 1,
      }),
      promotion("broken", { kind: "multi_buy_price", buyQty: 0, price: 100 }),
    ],
  };
}

let db: FakeCatalogDatabase;
let logged: string[];
const open = () => openCatalog(db, "store-osu", { log: (level, message) => logged.push(`${level} ${message}`) });

beforeEach(() => {
  db = new FakeCatalogDatabase(tables());
  logged = [];
});

describe("loading", () => {
  test("sends the six fixed reads in order, the three large ones a page at a time", async () => {
    await open();
    const products =
      "SELECT p.rowid AS row_key, p.id, p.name, p.receipt_name, p.department_id, t.code AS tax_code, p.sell_unit, p.is_weighed, p.age_min, p.discountable, p.returnable, p.deposit_product_id\n" +
      "     FROM product p JOIN tax_class t ON t.id = p.tax_class_id WHERE p.deleted = 0 AND p.active = 1";
    const prices =
      "SELECT rowid AS row_key, product_id, store_id, price_list, unit_price, effective_from, effective_to, priority FROM price WHERE deleted = 0 AND (store_id IS NULL OR store_id = ?)";
    expect(db.calls).toEqual([
      { sql: "SELECT id, parent_id, age_min, name FROM department WHERE deleted = 0", params: undefined },
      { sql: `${products} ORDER BY p.rowid LIMIT ?`, params: [CATALOGUE_PAGE_ROWS] },
      { sql: `${prices} ORDER BY rowid LIMIT ?`, params: ["store-osu", CATALOGUE_PAGE_ROWS] },
      { sql: "SELECT code, product_id, pack_qty_milli FROM product_code WHERE deleted = 0 ORDER BY code LIMIT ?", params: [CATALOGUE_PAGE_ROWS] },
      { sql: "SELECT * FROM variable_measure_rule WHERE deleted = 0", params: undefined },
      { sql: "SELECT * FROM promotion WHERE deleted = 0", params: undefined },
    ]);
  });

  test("read in pages of two rows, the catalogue is the one read whole", async () => {
    const whole = await open();
    const paged = await openCatalog(db, "store-osu", { pageRows: 2 });
    expect(db.calls.filter((c) => c.sql.includes("AND p.rowid > ?")).map((c) => c.params)).toEqual([[2, 2], [4, 2], [6, 2]]);
    expect(db.calls.filter((c) => c.sql.includes("AND code > ?")).map((c) => c.params)).toEqual([["06031000000107", 2], ["CASE6", 2]]);
    expect(paged.search("").map((p) => p.id)).toEqual(whole.search("").map((p) => p.id));
    expect(paged.productCount).toBe(7);
    for (const id of ["water", "cola", "gin", "chicken"])
      for (const [at, list] of [[10, "regular"], [1000, "regular"], [10, "member"]] as const)
        expect(paged.catalog.unitPrice(id, at, list)).toBe(whole.catalog.unitPrice(id, at, list));
    for (const code of ["06031000000107", "CASE6", "20501"]) expect(paged.codes.findByCode(code)).toEqual(whole.codes.findByCode(code));
  });

  test("builds products with their department chain and age", async () => {
    const { catalog, productCount } = await open();
    expect(productCount).toBe(7);
    expect(catalog.product("cola")).toEqual({
      id: "cola",
      name: "Cola 500ml",
      receiptName: "Cola 500ml",
      departmentIds: ["drinks", "store"],
      taxClass: "STD",
      sellUnit: "each",
      isWeighed: false,
      ageMin: null,
      discountable: true,
      returnable: true,
      depositProductId: "bottle",
    });
    expect(catalog.product("water")).not.toHaveProperty("depositProductId");
    expect(catalog.product("chicken")).toMatchObject({ isWeighed: true, sellUnit: "kg", discountable: false, returnable: false });
    expect(catalog.product("nope")).toBeNull();
  });

  test("products of one department cannot change it for one another", async () => {
    const { catalog } = await open();
    const water = catalog.product("water")!;
    expect(Object.isFrozen(water)).toBe(true);
    expect(() => (water.departmentIds as string[]).push("x")).toThrow(TypeError);
    expect(catalog.product("cola")?.departmentIds).toEqual(["drinks", "store"]);
  });

  test.each([
    ["age from the parent department", "gin", ["spirits", "alcohol", "store"], 18],
    ["own age 0 beats the department's 18", "shandy", ["alcohol", "store"], 0],
    ["deleted department gives an empty chain", "orphan", [], null],
  ])("%s", async (_title, id, chain, age) => {
    const { catalog } = await open();
    expect(catalog.product(id)).toMatchObject({ departmentIds: chain, ageMin: age });
  });

  test("a looping parent chain stops at 20 ids", async () => {
    const { catalog } = await open();
    const chain = catalog.product("looped")?.departmentIds ?? [];
    expect(chain).toHaveLength(20);
    expect(chain.slice(0, 3)).toEqual(["loop-a", "loop-b", "loop-a"]);
  });
});

describe("prices", () => {
  test.each<[string, string, number, string, number | null]>([
    ["store price with priority 0 beats chain price with priority 5", "water", 10, "regular", 450],
    ["another list is chosen by its name", "water", 10, "member", 400],
    ["the later of two equal chain prices once both are valid", "cola", 1000, "regular", 950],
    ["the earlier while the later has not started", "cola", 999, "regular", 900],
    ["valid from its first instant", "gin", 1000, "regular", 3000],
    ["not valid at its end", "gin", 2000, "regular", null],
    ["a product without a price", "orphan", 10, "regular", null],
  ])("%s", async (_title, id, at, list, expected) => {
    const { catalog } = await open();
    expect(catalog.unitPrice(id, at, list)).toBe(expected);
  });
});

describe("codes, rules and promotions", () => {
  test("codes of loaded products only", async () => {
    const { codes } = await open();
    expect(codes.findByCode("CASE6")).toEqual({ productId: "water", packQtyMilli: 6000, isWeighed: false, sellUnit: "each" });
    expect(codes.findByCode("case6")).toBeNull();
    expect(codes.findByCode("00000000000017")).toBeNull();
    expect(codes.variableRules()).toBe(codes.variableRules());
    expect(codes.variableRules()).toEqual([
      { prefix: "21", totalLength: 13, itemStart: 2, itemLen: 5, valueStart: 7, valueLen: 5, valueKind: "weight_g", valueDecimals: 3, priority: 0 },
    ]);
  });

  test("promotions carry their optional fields only when set", async () => {
    const { catalog } = await open();
    const [milk, night] = catalog.activePromotions(1000);
    expect(milk).toEqual({
      id: "milk",
      code: "MILK",
      name: "Promo milk",
      rule: { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 },
      priority: 0,
      stackable: false,
      requiresMember: false,
      startsAt: 0,
    });
    expect(night).toMatchObject({ exclusiveGroup: "g", endsAt: 5000, schedule: [{ from: "22:00", to: "02:00" }], maxPerTxn: 2, stackable: true, requiresMember: true });
    expect(catalog.activePromotions(1000)[0]).toBe(milk);
  });

  test.each([
    ["before a start", 999, ["milk", "broken"]],
    ["at the start", 1000, ["milk", "night", "broken"]],
    ["at the end", 5000, ["milk", "broken"]],
  ])("date window %s", async (_title, at, ids) => {
    const { catalog } = await open();
    expect(catalog.activePromotions(at).map((p) => p.id)).toEqual(ids);
  });

  test("a rule that could loop is logged once and does not fail the load", async () => {
    const { catalog } = await open();
    expect(catalog.activePromotions(0).map((p) => p.id)).toContain("broken");
    expect(logged).toEqual(["WARN promotion BROKEN gives no saving: buyQty must be a whole number of at least 1"]);
  });
});

describe("search", () => {
  test.each([
    ["capitals and blanks around", "  COLA ", ["Cola 500ml"]],
    ["own department name", "drinks", ["Cola 500ml", "Water 1.5L"]],
    ["sub-departments do not match their parent's name", "alcohol", ["Shandy"]],
    ["product of a deleted department by its own name", "soap", ["Orphan Soap"]],
    ["nothing", "zzz", []],
  ])("%s", async (_title, text, names) => {
    const { search } = await open();
    expect(search(text).map((p) => p.name)).toEqual(names);
  });

  test.each([[""], ["   "]])("%j returns everything in name order", async (text) => {
    const { search } = await open();
    expect(search(text).map((p) => p.id)).toEqual(["chicken", "cola", "gin", "looped", "orphan", "shandy", "water"]);
  });

  test("a product is one object whether found by id, by code or by search, before or after the others", async () => {
    const { catalog, codes, search } = await open();
    const byId = catalog.product("water");
    expect(search("water")[0]).toBe(byId);
    expect(catalog.product(codes.findByCode("CASE6")!.productId)).toBe(byId);
    expect(search("").find((p) => p.id === "chicken")).toBe(catalog.product("chicken"));
  });
});

describe("reload", () => {
  test("swaps whole: references taken before see the new load", async () => {
    const snapshot = await open();
    const { catalog, codes } = snapshot;
    db.tables.product.push(product("inactive", "Back Again", "drinks"));
    expect(codes.findByCode("00000000000017")).toBeNull();
    expect(await snapshot.reload()).toBe(8);
    expect(snapshot.productCount).toBe(8);
    expect(codes.findByCode("00000000000017")).toMatchObject({ productId: "inactive" });
    expect(catalog.product("inactive")?.name).toBe("Back Again");
  });

  test.each([
    ["malformed rule JSON", (t: CatalogTables) => t.promotion.push(promotion("bad", {}, { rule_json: "{kind:" })), "JSON"],
    ["malformed schedule JSON", (t: CatalogTables) => t.promotion.push(promotion("bad", {}, { schedule_json: "[" })), "JSON"],
    ["a failed read", (_t: CatalogTables) => (db.failOn = "promotion"), "no such table: promotion"],
  ])("%s fails the reload and leaves the old catalogue current", async (_title, spoil, message) => {
    const snapshot = await open();
    db.tables.product.pop();
    spoil(db.tables);
    await expect(snapshot.reload()).rejects.toThrow(message);
    expect(snapshot.productCount).toBe(7);
    expect(snapshot.catalog.product("chicken")).not.toBeNull();
    expect(snapshot.codes.findByCode("20501")).toMatchObject({ productId: "chicken" });
  });

  test("a reload asked while another runs reads after it: the later save is the one that stays current", async () => {
    const snapshot = await open();
    // The first reload is held at its last read, with the products already read.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    const all = db.all.bind(db);
    let holding = true;
    db.all = async <T extends Row = Row>(sql: string, params?: unknown[]) => {
      if (holding && sql === PROMOTIONS_SQL) {
        holding = false;
        await held;
      }
      return all<T>(sql, params);
    };
    const first = snapshot.reload();
    await vi.waitFor(() => expect(holding).toBe(false));
    db.tables.product.pop();
    const second = snapshot.reload();
    // Whatever the second could read before the first ends, it has read.
    await new Promise((r) => setTimeout(r, 0));
    release();
    expect([await first, await second]).toEqual([7, 6]);
    expect(snapshot.productCount).toBe(6);
    expect(snapshot.catalog.product("chicken")).toBeNull();
  });

  test("calls during a reload are answered from the previous load", async () => {
    const snapshot = await open();
    db.tables.product.pop();
    const pending = snapshot.reload();
    expect(snapshot.productCount).toBe(7);
    await pending;
    expect(snapshot.productCount).toBe(6);
  });
});
