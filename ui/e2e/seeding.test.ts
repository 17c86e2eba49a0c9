// First-run seeding and the bootstrap administrator, on real lane databases.
import { afterEach, describe, expect, test } from "vitest";
import { openCatalog } from "../src/core/catalog/openCatalog";
import { defaultLaneConfig, type LaneConfig } from "../src/core/config/laneConfig";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { interpretInput } from "../src/core/scan/interpretInput";
import { demoEan13, ensureBootstrapAdmin, seedLaneDatabase } from "../src/core/seed/seedLaneDatabase";
import { badgeUidHash, fromHex, verifyPin } from "../src/core/staff/hashing";
import { startHost, type RunningHost } from "./host";

const ITERATIONS = 1000;
const BADGE_KEY = "5a".repeat(32);
let hosts: RunningHost[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});

/** A client on a new lane database that remembers the size of every batch. */
async function newDatabase() {
  const host = await startHost();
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
const seed = (db: DatabaseClient, cfg: LaneConfig) =>
  seedLaneDatabase(db, cfg, { badgeKey: fromHex(BADGE_KEY), demoCatalog: cfg.mode !== "live", pinIterations: ITERATIONS });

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
  test("in demo mode: staff and the whole demo catalogue in one batch of 143 statements", async () => {
    const { db, batches } = await newDatabase();
    await seed(db, cfgFor("demo"));
    expect(batches).toEqual([143]);
    expect(await counts(db)).toEqual({
      store: 1, terminal: 1, role: 3, role_permission: 32, employee: 4, department: 11, product: 28, price: 28,
      variable_measure_rule: 2, promotion: 5, ean13: 23, plu: 5,
    });
    expect(await verifyPin("7639", await pinHashOf(db, "101"))).toBe(true);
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

  test("in live mode: the same staff in 41 statements and no catalogue", async () => {
    const { db, batches } = await newDatabase();
    await seed(db, cfgFor("live", { features: { evat: false, card: false, momo: false } }));
    expect(batches).toEqual([41]);
    expect(await counts(db)).toMatchObject({ store: 1, terminal: 1, role: 3, role_permission: 32, employee: 4, product: 0, department: 0, promotion: 0 });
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

  test("roles without any employee get the staff back instead of failing every start", async () => {
    const { db } = await seeded();
    await db.batch([{ sql: "DELETE FROM employee", params: [] }]);
    await seed(db, cfgFor("demo"));
    expect(await counts(db)).toMatchObject({ role: 3, role_permission: 32, employee: 4, product: 28 });
  });
});
