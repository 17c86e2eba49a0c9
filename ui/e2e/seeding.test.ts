// First-run seeding and the bootstrap administrator, on real lane databases.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { openCatalog } from "../src/core/catalog/openCatalog";
import { defaultLaneConfig, type LaneConfig } from "../src/core/config/laneConfig";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { padGtin14 } from "../src/core/barcode/gtin";
import { interpretInput } from "../src/core/scan/interpretInput";
import { DEMO_STAFF } from "../src/core/seed/demoData";
import { AuditLog } from "../src/core/db/auditLog";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { mayRunLive, readLaneOrigin } from "../src/core/seed/laneOrigin";
import { clearDemoCredentials, clearedLine } from "../src/core/seed/livePins";
import { demoEan13, ensureBootstrapAdmin, seedLaneDatabase } from "../src/core/seed/seedLaneDatabase";
import { badgeUidHash, fromHex, hashPin, hmacSha256Hasher, verifyPin } from "../src/core/staff/hashing";
import { startHost, type RunningHost } from "./host";

const ITERATIONS = 1000;
const BADGE_KEY = "5a".repeat(32);
let hosts: RunningHost[] = [];
let homes: string[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
  for (const home of homes) rmSync(home, { recursive: true, force: true });
  homes = [];
});

/**
 * A client on a new lane database that remembers the size of every batch. The lane's first start
 * made it from a store's file in `mode`, which it records, as a lane's first start does.
 */
async function newDatabase(mode: "demo" | "training" | "live" = "demo") {
  const home = mkdtempSync(join(tmpdir(), "pos-seeding-"));
  homes.push(home);
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const stored = mode === "live" ? { mode, features: OFF, seedPins: STORE_PINS } : { mode };
  writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(stored), { mode: 0o600 });
  const host = await startHost({ home });
  hosts.push(host);
  const inner = new DevHttpDatabaseClient(host.token, host.base);
  const batches: number[] = [];
  const db: DatabaseClient = {
    all: (sql, params) => inner.all(sql, params),
    get: (sql, params) => inner.get(sql, params),
    batch: (statements: Statement[]) => (batches.push(statements.length), inner.batch(statements)),
  };
  return { db, batches };
}

const cfgFor = (mode: string, extra: Partial<LaneConfig> = {}): LaneConfig => ({ ...defaultLaneConfig(BADGE_KEY), mode, ...extra });
const OFF = { evat: false, card: false, momo: false };
const STORE_PINS = { "101": "50913", "102": "61824", "900": "72935", "999": "83046" };
const liveCfg = (extra: Partial<LaneConfig> = {}) => cfgFor("live", { features: OFF, seedPins: STORE_PINS, ...extra });
/** When the seeding happened, as Staff's "PIN set" shows it. */
const NOW = Date.UTC(2026, 11, 16, 9, 30);
const seed = (db: DatabaseClient, cfg: LaneConfig) =>
  seedLaneDatabase(db, cfg, { badgeKey: fromHex(BADGE_KEY), demoCatalog: cfg.mode !== "live", pinIterations: ITERATIONS, now: () => NOW });
const pinsSet = (db: DatabaseClient) => db.all("SELECT code, pin_changed_at FROM employee ORDER BY code");

const TABLES = ["store", "terminal", "role", "role_permission", "employee", "department", "product", "price", "variable_measure_rule", "promotion"];

async function counts(db: DatabaseClient) {
  const out: Record<string, number> = {};
  for (const t of TABLES) out[t] = (await db.get<{ n: number }>(`SELECT COUNT(*) n FROM ${t}`))!.n;
  for (const kind of ["ean13", "plu"]) out[kind] = (await db.get<{ n: number }>("SELECT COUNT(*) n FROM product_code WHERE kind = ?", [kind]))!.n;
  return out;
}

const pinHashOf = async (db: DatabaseClient, code: string) =>
  (await db.get<{ pin_hash: string }>("SELECT pin_hash FROM employee WHERE code = ?", [code]))!.pin_hash;

describe("a new lane database", () => {
  test.each(["demo", "training"] as const)("in %s mode: staff and the whole demo catalogue in one batch of 144 statements", async (mode) => {
    const { db, batches } = await newDatabase(mode);
    await seed(db, cfgFor(mode));
    expect(batches).toEqual([144]);
    expect(await readLaneOrigin(db)).toEqual({ mode, demoPins: true });
    expect(await counts(db)).toEqual({
      store: 1, terminal: 1, role: 3, role_permission: 32, employee: 4, department: 11, product: 28, price: 28,
      variable_measure_rule: 2, promotion: 5, ean13: 23, plu: 5,
    });
    expect(await verifyPin("7639", await pinHashOf(db, "101"))).toBe(true);
    // Nobody set a demo PIN: Staff says so with "—".
    expect(await pinsSet(db)).toEqual(["101", "102", "900", "999"].map((code) => ({ code, pin_changed_at: null })));
    const sefi = await db.get<{ badge_uid_hash: string }>("SELECT badge_uid_hash FROM employee WHERE id = 'emp-sefi'");
    expect(sefi!.badge_uid_hash).toBe(await badgeUidHash(fromHex(BADGE_KEY), "04c7e1f9"));

    const catalog = await openCatalog(db, "store-osu");
    const scan = (text: string) => interpretInput(text, "scan", catalog.codes, { minorDigits: 2 });
    expect(demoEan13(0)).toBe("6031000000107");
    for (const code of ["6031000000107", "06031000000107"]) expect(scan(code)).toMatchObject({ kind: "item", productId: "rice5" });
    expect(scan("20501")).toMatchObject({ productId: "chicken" });
    expect(catalog.catalog.product("chicken")).toMatchObject({ sellUnit: "kg", isWeighed: true });
    expect(catalog.catalog.product("milo")!.receiptName).toBe("Chocolate Malt Drink 400");
    expect(catalog.catalog.activePromotions(Date.now()).map((p) => p.code).sort()).toEqual(["MEAL", "MEMBER", "MILK3", "SPEND300", "WATER6"]);
  });

  test("writes the rows of the store, terminal, roles and demo catalogue as given", async () => {
    const { db } = await newDatabase();
    const cfg = cfgFor("demo");
    await seed(db, cfg);
    expect(await db.all("SELECT id, code, name, timezone, currency, tax_inclusive, cash_rounding, country, seller_tax_id, address_json, version FROM store")).toEqual([
      { id: cfg.storeId, code: cfg.storeCode, name: cfg.storeName, timezone: cfg.timezone, currency: cfg.currency, tax_inclusive: 1, cash_rounding: 1, country: "GH", seller_tax_id: cfg.sellerTaxId, address_json: JSON.stringify(cfg.storeAddress), version: 1 },
    ]);
    expect(await db.all("SELECT id, store_id, code, lane_number, kind, receipt_prefix, fiscal_device_id FROM terminal")).toEqual([
      { id: cfg.terminalId, store_id: cfg.storeId, code: cfg.terminalCode, lane_number: cfg.laneNumber, kind: "staffed", receipt_prefix: cfg.receiptPrefix, fiscal_device_id: cfg.fiscalDeviceId },
    ]);
    expect(await db.all("SELECT id, code, name FROM role ORDER BY id")).toEqual([
      { id: "r-admin", code: "admin", name: "Admin" },
      { id: "r-cashier", code: "cashier", name: "Cashier" },
      { id: "r-supervisor", code: "supervisor", name: "Supervisor" },
    ]);
    const grants = async (role: string) =>
      Object.fromEntries((await db.all<{ permission: string; limit_amount: number | null }>("SELECT permission, limit_amount FROM role_permission WHERE role_id = ?", [role])).map((r) => [r.permission, r.limit_amount]));
    const all = (...names: string[]) => Object.fromEntries(names.map((n) => [n, null]));
    const supervisorGrants = all("line.void", "price.override", "discount.manual", "sale.void", "cash.drop", "drawer.no_sale", "expired.override", "age.override", "refund", "payment.external", "payment.resolve", "backoffice.products");
    expect(await grants("r-cashier")).toEqual({ "line.void": 2000, "sale.suspend": null, "discount.manual": 0, "price.override": 0, "cash.drop": 100000, "payment.external": 50000 });
    expect(await grants("r-supervisor")).toEqual(supervisorGrants);
    expect(await grants("r-admin")).toEqual({ ...supervisorGrants, ...all("backoffice.staff", "sale.suspend") });
    expect(await db.all("SELECT id, code, display_name, role_id FROM employee ORDER BY code")).toEqual([
      { id: "emp-sefi", code: "101", display_name: "Sefi", role_id: "r-cashier" },
      { id: "emp-orvi", code: "102", display_name: "Orvi", role_id: "r-cashier" },
      { id: "emp-naru", code: "900", display_name: "Naru", role_id: "r-supervisor" },
      { id: "emp-bemi", code: "999", display_name: "Bemi", role_id: "r-admin" },
    ]);
    expect(await db.all("SELECT id, parent_id, code, name, age_min FROM department WHERE id IN ('store', 'alcohol', 'produce')  ORDER BY id")).toEqual([
      { id: "alcohol", parent_id: "store", code: "ALCOHOL", name: "Alcohol", age_min: 18 },
      { id: "produce", parent_id: "store", code: "PRODUCE", name: "Produce", age_min: null },
      { id: "store", parent_id: null, code: "STORE", name: "All departments", age_min: null },
    ]);
    const product = (id: string) =>
      db.get(
        "SELECT p.sku, p.name, p.receipt_name, p.department_id, p.tax_class_id, p.sell_unit, p.is_weighed, p.age_min, p.discountable, p.returnable, " +
          "r.id AS price_id, r.store_id, r.price_list, r.unit_price, r.effective_from, " +
          "(SELECT group_concat(c.kind || ':' || c.code || ':' || c.pack_qty_milli) FROM product_code c WHERE c.product_id = p.id) AS codes " +
          "FROM product p JOIN price r ON r.product_id = p.id WHERE p.id = ?",
        [id],
      );
    const priced = { store_id: null, price_list: "regular", effective_from: 0, returnable: 1 };
    expect(await product("beer")).toEqual({ ...priced, sku: "BEER", name: "Lager 625ml", receipt_name: "Lager 625ml", department_id: "alcohol", tax_class_id: "tc-std", sell_unit: "each", is_weighed: 0, age_min: 18, discountable: 1, price_id: "pr-beer", unit_price: 1500, codes: `ean13:${padGtin14(demoEan13(13))}:1000` });
    expect(await product("soap")).toMatchObject({ discountable: 0, unit_price: 450, age_min: null });
    expect(await product("eggs")).toMatchObject({ tax_class_id: "tc-exempt", unit_price: 6500, codes: `ean13:${padGtin14(demoEan13(22))}:1000` });
    expect(await product("chicken")).toMatchObject({ tax_class_id: "tc-std", sell_unit: "kg", is_weighed: 1, unit_price: 6000, codes: "plu:20501:1000" });
    expect(demoEan13(22)).toBe("6031003014323");
    expect(await db.all("SELECT id, prefix, total_length, item_start, item_len, value_start, value_len, value_kind, value_decimals, priority FROM variable_measure_rule ORDER BY id")).toEqual([
      { id: "vm-0", prefix: "21", total_length: 13, item_start: 2, item_len: 5, value_start: 7, value_len: 5, value_kind: "weight_g", value_decimals: 3, priority: 0 },
      { id: "vm-1", prefix: "22", total_length: 13, item_start: 2, item_len: 5, value_start: 7, value_len: 5, value_kind: "price", value_decimals: 2, priority: 0 },
    ]);
    const promotions = await db.all<Record<string, unknown>>(
      "SELECT id, code, name, kind, rule_json, priority, stackable, exclusive_group, requires_member, starts_at, ends_at, schedule_json, max_per_txn FROM promotion ORDER BY id",
    );
    const open = { exclusive_group: null, starts_at: 0, ends_at: null, schedule_json: null, max_per_txn: null };
    expect(promotions.map((p) => ({ ...p, rule_json: JSON.parse(p.rule_json as string) }))).toEqual([
      { ...open, id: "p-meal", code: "MEAL", name: "Meal deal GH₵20", kind: "mix_match", priority: 1, stackable: 0, requires_member: 0, rule_json: expect.objectContaining({ kind: "mix_match", price: 2000 }) },
      { ...open, id: "p-member", code: "MEMBER", name: "Member price", kind: "loyalty_price", priority: 0, stackable: 1, requires_member: 1, rule_json: { kind: "loyalty_price", targets: { products: ["oil", "rice5"] }, benefit: { pctOffPpm: 50000 } } },
      { ...open, id: "p-milk", code: "MILK3", name: "Milk 3 for GH₵30", kind: "multi_buy_price", priority: 1, stackable: 0, requires_member: 0, rule_json: { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 } },
      { ...open, id: "p-spend", code: "SPEND300", name: "Spend GH₵300, save 5%", kind: "basket_threshold", priority: 0, stackable: 0, requires_member: 0, rule_json: { kind: "basket_threshold", minSpend: 30000, benefit: { pctOffPpm: 50000 } } },
      { ...open, id: "p-water", code: "WATER6", name: "6+ water 10% off", kind: "tiered_qty", priority: 0, stackable: 0, requires_member: 0, rule_json: { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] } },
    ]);
  });

  test("in live mode: the same staff with the store's PINs and no badge, in 42 statements and no catalogue", async () => {
    const { db, batches } = await newDatabase("live");
    await seed(db, liveCfg());
    expect(batches).toEqual([42]);
    expect(await counts(db)).toMatchObject({ store: 1, terminal: 1, role: 3, role_permission: 32, employee: 4, product: 0, department: 0, promotion: 0 });
    expect(await db.all("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
    for (const [code, pin] of Object.entries(STORE_PINS)) expect(await verifyPin(pin, await pinHashOf(db, code)), code).toBe(true);
    expect(await pinsSet(db)).toEqual(Object.keys(STORE_PINS).map((code) => ({ code, pin_changed_at: NOW })));
    expect(await readLaneOrigin(db)).toEqual({ mode: "live", demoPins: false });
  });

  test.each([
    ["no seedPins", {}, 'there is no "seedPins", where'],
    ["seedPins for two of the four", { seedPins: { "101": "50913", "999": "83046" } }, '"seedPins" has no PIN for 102 and 900, where'],
    ["a demo PIN in seedPins", { seedPins: { ...STORE_PINS, "900": "9175" } }, '"seedPins": the PIN of 900 is its demo PIN'],
    ["another's demo PIN in seedPins", { seedPins: { ...STORE_PINS, "101": "8537" } }, '"seedPins": the PIN of 101 is the demo PIN of 102'],
    ["a PIN Staff would refuse in seedPins", { seedPins: { ...STORE_PINS, "999": "1234" } }, '"seedPins": the PIN of 999: PIN cannot be a sequence'],
  ])("in live mode with %s: refused naming seedPins, and nothing written", async (_, extra, said) => {
    const { db, batches } = await newDatabase("live");
    const cfg = cfgFor("live", { features: OFF, ...extra });
    await expect(seed(db, cfg)).rejects.toThrow(said);
    expect(batches).toEqual([]);
  });

  test("PINs come from the lane's seedPins setting when it has one", async () => {
    const { db } = await newDatabase();
    await seed(db, cfgFor("demo", { seedPins: { "101": "50913", "999": "480266" } }));
    expect(await verifyPin("50913", await pinHashOf(db, "101"))).toBe(true);
    expect(await verifyPin("480266", await pinHashOf(db, "999"))).toBe(true);
    expect(await verifyPin("8537", await pinHashOf(db, "102"))).toBe(true);
    await expect(seed((await newDatabase()).db, cfgFor("demo", { seedPins: { "101": "12a4" } }))).rejects.toThrow("seedPins");
  });
});

describe("later starts", () => {
  async function seeded() {
    const made = await newDatabase();
    await seed(made.db, cfgFor("demo"));
    made.batches.length = 0;
    return made;
  }

  test("an active administrator leaves the database as it is", async () => {
    const { db, batches } = await seeded();
    await seed(db, cfgFor("demo"));
    expect(batches).toEqual([]);
  });

  test("an administrator made cashier is brought back, unless code 999 is taken", async () => {
    const { db } = await seeded();
    await db.batch([{ sql: "UPDATE employee SET role_id = 'r-cashier' WHERE code = '999'", params: [] }]);
    expect(await ensureBootstrapAdmin(db, ITERATIONS)).toBe(false);
    await db.batch([{ sql: "UPDATE employee SET deleted = 1 WHERE code = '999'", params: [] }]);
    expect(await ensureBootstrapAdmin(db, ITERATIONS)).toBe(false);
  });

  test.each([
    { title: "a lane whose administrator was someone else", change: "DELETE FROM employee WHERE code = '999'", id: "emp-bemi" },
    { title: "the demo administrator kept under another code", change: "UPDATE employee SET code = '998', role_id = 'r-cashier' WHERE code = '999'", id: /^emp-[0-9a-f]{12}$/ },
  ])("$title gets the administrator back", async ({ change, id }) => {
    const { db } = await seeded();
    await db.batch([{ sql: change, params: [] }]);
    await seed(db, cfgFor("demo", { seedPins: { "999": "480266" } }));
    const admin = await db.get<{ id: string; role_id: string; pin_hash: string; badge_uid_hash: string | null }>("SELECT * FROM employee WHERE code = '999'");
    expect(admin).toMatchObject({ id: expect.stringMatching(id), role_id: "r-admin", badge_uid_hash: null });
    expect(await verifyPin("480266", admin!.pin_hash)).toBe(true);
  });

  test("an inactive administrator still counts", async () => {
    const { db } = await seeded();
    await db.batch([{ sql: "UPDATE employee SET active = 0 WHERE code = '999'", params: [] }]);
    expect(await ensureBootstrapAdmin(db, ITERATIONS)).toBe(false);
  });

  test("a demo lane may run live only where its own till settings switched it to live before demo lanes were held to their mode", async () => {
    const { db } = await seeded();
    expect(await mayRunLive(db)).toBe(false);
    const audit = new AuditLog(db, "term-01", new HybridLogicalClock("L01"));
    await audit.append({ action: "till.settings_changed", employeeId: "emp-bemi", detail: { from: { mode: "demo" }, to: { mode: "training" } } });
    expect(await mayRunLive(db)).toBe(false);
    await audit.append({ action: "till.settings_changed", employeeId: "emp-bemi", detail: { from: { mode: "training" }, to: { mode: "live" } } });
    expect(await mayRunLive(db)).toBe(true);
    const made = await newDatabase("live");
    expect(await mayRunLive(made.db)).toBe(true);
    await seed(made.db, liveCfg());
    expect(await mayRunLive(made.db)).toBe(true);
  });

  test("roles without any employee get the staff back instead of failing every start", async () => {
    const { db } = await seeded();
    await db.batch([{ sql: "DELETE FROM employee", params: [] }]);
    await seed(db, cfgFor("demo"));
    expect(await counts(db)).toMatchObject({ role: 3, role_permission: 32, employee: 4, product: 28 });
  });
});

describe("a live lane made with the demo PINs, before a live lane's first start needed the store's own", () => {
  async function madeWithDemoPins() {
    const made = await newDatabase("live");
    await seedLaneDatabase(made.db, liveCfg(), { badgeKey: fromHex(BADGE_KEY), demoCatalog: false, staff: DEMO_STAFF, pinIterations: ITERATIONS });
    made.batches.length = 0;
    return made;
  }

  test("its next start gives the store's PINs to each first employee still holding the demo PIN, in any state, and removes the demo badges; or is refused naming them and writes nothing", async () => {
    const { db, batches } = await madeWithDemoPins();
    expect(await readLaneOrigin(db)).toEqual({ mode: "live", demoPins: true });
    // 102 no longer works here and 999 was deleted, either of whom may be brought back; 900 chose a PIN of their own.
    await db.batch([
      { sql: "UPDATE employee SET active = 0 WHERE code = '102'", params: [] },
      { sql: "UPDATE employee SET deleted = 1 WHERE code = '999'", params: [] },
      { sql: "UPDATE employee SET pin_hash = ? WHERE code = '900'", params: [await hashPin("246813", ITERATIONS)] },
      { sql: "INSERT INTO auth_failure (employee_id, failures, locked_until, updated_at) VALUES ('emp-sefi', 3, NULL, 1)", params: [] },
    ]);
    batches.length = 0;
    const clear = (cfg: LaneConfig) => clearDemoCredentials(db, cfg, fromHex(BADGE_KEY), { now: () => NOW, pinIterations: ITERATIONS });

    const asked =
      "This live lane's employees 102 and 999 still have the demo PINs that the README prints, which a live lane does not take. " +
      'Put the store\'s own PIN for 102 and 999 under "seedPins" in lane.config.json (4 to 8 digits, neither one repeated digit nor ' +
      "a sequence, none of the PINs the README prints, and no two alike), then start the lane again: the start replaces the demo PINs with them.";
    await expect(clear(liveCfg({ seedPins: undefined }))).rejects.toThrow(asked.replaceAll("102 and 999", "101, 102 and 999"));
    await expect(clear(liveCfg({ seedPins: { ...STORE_PINS, "102": "8537", "999": "1111" } }))).rejects.toThrow(
      `${asked} Refused: "seedPins": the PIN of 102 is its demo PIN, printed in the README, where a live lane needs the store's own; ` +
        '"seedPins": the PIN of 999: PIN cannot be one repeated digit.',
    );
    // One PIN for two, 900's among them though 900 keeps the PIN of their own: each would know the other's.
    await expect(clear(liveCfg({ seedPins: { ...STORE_PINS, "900": STORE_PINS["102"], "999": STORE_PINS["102"] } }))).rejects.toThrow(
      `${asked} Refused: "seedPins": 102, 900 and 999 have the same PIN, where each employee needs a PIN of their own.`,
    );
    expect(batches).toEqual([]);

    const cleared = await clear(liveCfg());
    expect(cleared).toEqual({ pins: ["101", "102", "999"], badges: ["101", "102", "900", "999"] });
    expect(clearedLine(cleared)).toBe(
      'boot: the demo PINs of 101, 102 and 999 were replaced by the store\'s own from "seedPins", and the demo badges of 101, 102, 900 and 999 removed',
    );
    for (const code of ["101", "102", "999"]) expect(await verifyPin(STORE_PINS[code as "101"], await pinHashOf(db, code)), code).toBe(true);
    expect(await verifyPin("246813", await pinHashOf(db, "900"))).toBe(true);
    expect(await pinsSet(db)).toEqual([
      { code: "101", pin_changed_at: NOW },
      { code: "102", pin_changed_at: NOW },
      { code: "900", pin_changed_at: null },
      { code: "999", pin_changed_at: NOW },
    ]);
    expect(await db.all("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
    expect(await db.all("SELECT employee_id FROM auth_failure")).toEqual([]);
    expect(await readLaneOrigin(db)).toEqual({ mode: "live", demoPins: false });
    // Checked once: later starts read only the record, and find no demo badge by four keyed hashes.
    batches.length = 0;
    expect(await clear(liveCfg({ seedPins: undefined }))).toEqual({ pins: [], badges: [] });
    expect(batches).toEqual([]);

    // A demo badge enrolled by hand (or left by an earlier version, as a reader wrote it) is removed at the next start, whatever the mode.
    await db.batch([
      { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '900'", params: [await badgeUidHash(fromHex(BADGE_KEY), "045B9C27")] },
      { sql: "UPDATE employee SET badge_uid_hash = ? WHERE code = '101'", params: [hmacSha256Hasher(fromHex(BADGE_KEY))("04 92 B6 DA")] },
    ]);
    const later = await clear(cfgFor("training"));
    expect(later).toEqual({ pins: [], badges: ["101", "900"] });
    expect(clearedLine(later)).toBe("boot: the demo badges of 101 and 900 were removed: a lane made live takes none");
    expect(await db.all("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
  });

  test("an administrator is brought back only with the store's own PIN", async () => {
    const { db } = await madeWithDemoPins();
    await db.batch([{ sql: "DELETE FROM employee WHERE code = '999'", params: [] }]);
    const { "999": _, ...withoutAdmin } = STORE_PINS;
    const refused = 'This live lane has no administrator left, and a start brings back 999 only with the store\'s own PIN: put one for "999" under "seedPins"';
    // Whatever the lane runs as now: switched to training, a lane made live is still the store's.
    for (const cfg of [liveCfg({ seedPins: withoutAdmin }), cfgFor("training", { seedPins: withoutAdmin })])
      await expect(seed(db, cfg)).rejects.toThrow(refused);
    await expect(seed(db, liveCfg({ seedPins: { ...withoutAdmin, "999": "7294" } }))).rejects.toThrow(
      /only with the store's own PIN: .* Refused: "seedPins": the PIN of 999 is its demo PIN, printed in the README, where a live lane needs the store's own\.$/,
    );
    await expect(seed(db, liveCfg({ seedPins: { ...withoutAdmin, "999": STORE_PINS["101"] } }))).rejects.toThrow(
      /only with the store's own PIN: .* Refused: "seedPins": 101 and 999 have the same PIN, where each employee needs a PIN of their own\.$/,
    );
    await seed(db, liveCfg());
    expect(await verifyPin(STORE_PINS["999"], await pinHashOf(db, "999"))).toBe(true);
    expect(await db.get("SELECT pin_changed_at FROM employee WHERE code = '999'")).toEqual({ pin_changed_at: NOW });
  });
});
