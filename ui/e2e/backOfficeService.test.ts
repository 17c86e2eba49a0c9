// The back-office service against the real host and lane database.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { ProductDraft } from "../src/backoffice/backOfficeTypes";
import type { BackOfficeService } from "../src/backoffice/backOfficeService";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { AuthService } from "../src/core/staff/authService";
import { fromHex, hmacSha256Hasher } from "../src/core/staff/hashing";
import { loadStoreProfile, saveStoreProfile } from "../src/backoffice/storeProfile";
import { actorOf, admin, BADGE_HEX, backOfficeLane, backOfficePage, STORE_ID, supervisor, tableCounts } from "./backOfficeFixture";
import type { RunningHost } from "./host";
import { auditSince, lastAuditSeq } from "./tillFixture";

const T0 = 1767225600000;
let t = T0;
let host: RunningHost;
let db: DatabaseClient;
let service: BackOfficeService;
let grocery = "";

beforeAll(async () => {
  ({ host, db, service } = await backOfficeLane({ now: () => t }));
  const saved = await service.saveDepartment(admin, { name: "Grocery", ageMin: null });
  if (!saved.ok) throw new Error(saved.reason);
  grocery = saved.id;
});
afterAll(async () => {
  await host.stop();
});

const draft = (extra: Partial<ProductDraft> = {}): ProductDraft => ({
  sku: "rice-5kg",
  name: " Jasmine Rice 5kg ",
  receiptName: "",
  departmentId: grocery,
  taxClassId: "tc-std",
  sellUnit: "each",
  ageMin: null,
  discountable: true,
  returnable: true,
  trackStock: true,
  price: 9500,
  costPrice: null,
  barcodes: [],
  ...extra,
});

async function created(extra: Partial<ProductDraft>) {
  const saved = await service.saveProduct(admin, draft(extra));
  if (!saved.ok) throw new Error(saved.reason);
  return saved.id;
}

const outboxOf = (entityId: string) =>
  db.all<{ stream: string; payload_json: string }>("SELECT stream, payload_json FROM outbox WHERE entity_id = ? ORDER BY seq", [entityId]);

describe("departments", () => {
  test("the first department brought the root with it; names that give one code collide", async () => {
    expect(await service.departments()).toEqual([
      { id: "store", name: "All departments", parentId: null, ageMin: null, version: 1 },
      { id: grocery, name: "Grocery", parentId: "store", ageMin: null, version: 1 },
    ]);
    expect(grocery).toMatch(/^dep-[0-9a-f]{12}$/);
    const soft = await service.saveDepartment(admin, { name: "Soft drinks", ageMin: null });
    const before = await tableCounts(db);
    expect(await service.saveDepartment(admin, { name: "SOFT-DRINKS", ageMin: 18 })).toEqual({ ok: false, reason: "duplicate_name", field: "name" });
    expect(await service.saveDepartment(admin, { name: " x ", ageMin: null })).toEqual({ ok: false, reason: "name_required", field: "name" });
    expect(await service.saveDepartment(supervisor, { name: "Bakery", ageMin: null })).toEqual({ ok: true, id: expect.any(String) });
    expect(await service.saveDepartment(actorOf("emp-sefi", "cashier"), { name: "Dairy", ageMin: null })).toEqual({ ok: false, reason: "not_allowed" });
    expect((await tableCounts(db)).department).toBe(before.department! + 1);
    expect(await db.all("SELECT code FROM department ORDER BY code")).toEqual([{ code: "BAKERY" }, { code: "GROCERY" }, { code: "SOFT_DRINKS" }, { code: "STORE" }]);
    if (!soft.ok) throw new Error(soft.reason);
    expect((await outboxOf(`department:${soft.id}`)).map((r) => JSON.parse(r.payload_json))).toEqual([
      { kind: "department", id: soft.id, name: "Soft drinks", ageMin: null },
    ]);
  });
});

describe("products", () => {
  test("a new product with its codes and price, found by name, code ending and padded GTIN", async () => {
    // The same UPC typed as 12 digits and zero-padded to 13 is one code.
    const id = await created({ barcodes: ["036000291452", "0036000291452", " 4664 ", ""] });
    const [product] = await service.products({ id });
    expect(product).toMatchObject({
      sku: "RICE-5KG",
      name: "Jasmine Rice 5kg",
      receiptName: "Jasmine Rice 5kg",
      departmentName: "Grocery",
      taxClassCode: "STD",
      price: 9500,
      stockMilli: 0,
      version: 1,
    });
    expect(product!.barcodes.sort((a, b) => a.code.localeCompare(b.code))).toEqual([
      { code: "00036000291452", kind: "upc_a" },
      { code: "4664", kind: "plu" },
    ]);
    for (const search of ["jasmine", "rice-5", "291452", "36000291452"]) {
      expect((await service.products({ search })).map((p) => p.id), search).toEqual([id]);
    }
    const [audit] = (await auditSince(db, (await lastAuditSeq(db)) - 1));
    expect(audit).toMatchObject({ action: "product.created", employeeId: "emp-bemi" });
  });

  test("only the receipt name changed: no price row, an empty detail", async () => {
    const id = (await service.products({ search: "RICE-5KG" }))[0]!.id;
    const prices = (await tableCounts(db)).price;
    const mark = await lastAuditSeq(db);
    expect(await service.saveProduct(admin, draft({ id, receiptName: "Rice 5kg", barcodes: ["036000291452", "4664"] }))).toEqual({ ok: true, id });
    expect((await tableCounts(db)).price).toBe(prices);
    expect(await auditSince(db, mark)).toEqual([{ action: "product.updated", employeeId: "emp-bemi", approverId: null, detail: {} }]);
  });

  test("the same save again, changing nothing, is recorded again: a version, an outbox row, an empty entry", async () => {
    const [before] = await service.products({ search: "RICE-5KG" });
    const id = before!.id;
    const outbox = (await outboxOf(`product:${id}`)).length;
    const mark = await lastAuditSeq(db);
    expect(await service.saveProduct(admin, draft({ id, receiptName: "Rice 5kg", barcodes: ["036000291452", "4664"] }))).toEqual({ ok: true, id });
    expect((await service.products({ id }))[0]!.version).toBe(before!.version + 1);
    expect(await outboxOf(`product:${id}`)).toHaveLength(outbox + 1);
    expect(await auditSince(db, mark)).toEqual([{ action: "product.updated", employeeId: "emp-bemi", approverId: null, detail: {} }]);
  });

  test("a new price closes the old chain-wide row at the instant the new one starts", async () => {
    const id = (await service.products({ search: "RICE-5KG" }))[0]!.id;
    t = T0 + 60_000;
    const mark = await lastAuditSeq(db);
    await service.saveProduct(admin, draft({ id, receiptName: "Rice 5kg", price: 9900, barcodes: ["036000291452", "4664"] }));
    expect(await auditSince(db, mark)).toEqual([
      { action: "product.price_changed", employeeId: "emp-bemi", approverId: null, detail: { price: [9500, 9900] } },
    ]);
    expect(await db.all("SELECT unit_price, effective_from, effective_to FROM price WHERE product_id = ? ORDER BY effective_from", [id])).toEqual([
      { unit_price: 9500, effective_from: T0, effective_to: T0 + 60_000 },
      { unit_price: 9900, effective_from: T0 + 60_000, effective_to: null },
    ]);
    expect((await service.products({ id }))[0]!.price).toBe(9900);
  });

  test("a code removed from one product is taken over by another instead of refused", async () => {
    const rice = (await service.products({ search: "RICE-5KG" }))[0]!.id;
    await service.saveProduct(admin, draft({ id: rice, receiptName: "Rice 5kg", price: 9900, barcodes: ["036000291452"] }));
    expect(await db.get("SELECT product_id, deleted, version FROM product_code WHERE code = '4664'")).toEqual({ product_id: rice, deleted: 1, version: 2 });
    const tomato = await created({ sku: "TOMATO", name: "Tomatoes", sellUnit: "kg", price: 1850, barcodes: ["4664"] });
    expect(await db.get("SELECT product_id, deleted, version FROM product_code WHERE code = '4664'")).toEqual({ product_id: tomato, deleted: 0, version: 3 });
    expect((await service.products({ id: tomato }))[0]).toMatchObject({ isWeighed: true, sellUnit: "kg" });
  });

  test.each([
    ["a cashier", actorOf("emp-sefi", "cashier"), {}, { ok: false, reason: "not_allowed" }],
    ["a short name", admin, { name: "R" }, { ok: false, reason: "name_required", field: "name" }],
    ["a SKU with a blank", admin, { sku: "RICE 5" }, { ok: false, reason: "sku_invalid", field: "sku" }],
    ["a receipt name past 24 characters", admin, { receiptName: "Rice Jasmine Premium 5kg Bag" }, { ok: false, reason: "receipt_name_too_long", field: "receiptName" }],
    ["a fractional price", admin, { price: 12.5 }, { ok: false, reason: "price_invalid", field: "price" }],
    ["a negative cost", admin, { costPrice: -1 }, { ok: false, reason: "cost_invalid", field: "costPrice" }],
    ["a price one pesewa past GH₵1,000,000.00", admin, { price: 100_000_001 }, { ok: false, reason: "price_too_large", field: "price" }],
    ["a cost past 2^53", admin, { costPrice: 2 ** 53 + 2 }, { ok: false, reason: "cost_too_large", field: "costPrice" }],
    ["an age of 26", admin, { ageMin: 26 }, { ok: false, reason: "age_invalid", field: "ageMin" }],
    ["a missing department", admin, { departmentId: "dep-none" }, { ok: false, reason: "department_required", field: "departmentId" }],
    ["a missing tax class", admin, { taxClassId: "tc-none" }, { ok: false, reason: "tax_class_required", field: "taxClassId" }],
    ["a bad check digit", admin, { barcodes: ["6001234567890"] }, { ok: false, reason: "barcode_invalid: 6001234567890: check digit is wrong", field: "barcodes" }],
    ["a code on another product", admin, { barcodes: ["4664"] }, { ok: false, reason: "barcode_in_use: 4664 is already on Tomatoes", field: "barcodes" }],
    ["the supervisor's badge, read in lower case", admin, { barcodes: ["4011", " 04e83f51 "] }, { ok: false, reason: "barcode_is_badge", field: "barcodes" }],
    ["a SKU on another product", admin, { sku: "tomato" }, { ok: false, reason: "sku_in_use", field: "sku" }],
    ["an unknown id", admin, { id: "p-none", sku: "NEW-1" }, { ok: false, reason: "not_found" }],
  ])("%s is refused and nothing is written", async (_, actor, extra, refusal) => {
    const before = await tableCounts(db);
    expect(await service.saveProduct(actor, draft({ sku: "NEW-1", ...extra }))).toEqual(refusal);
    expect(await tableCounts(db)).toEqual(before);
  });

  test("setActive writes only a real change", async () => {
    const id = (await service.products({ search: "TOMATO" }))[0]!.id;
    const before = await tableCounts(db);
    expect(await service.setActive(admin, id, true)).toEqual({ ok: true });
    expect(await tableCounts(db)).toEqual(before);
    expect(await service.setActive(admin, id, false)).toEqual({ ok: true });
    expect(await service.products({ search: "TOMATO" })).toEqual([]);
    expect((await service.products({ search: "TOMATO", includeInactive: true }))[0]!.active).toBe(false);
    expect(await service.setActive(admin, "p-none", false)).toEqual({ ok: false, reason: "not_found" });
  });
});

describe("stock", () => {
  test("counts and corrections append movements; refusals write nothing", async () => {
    const id = (await service.products({ search: "RICE-5KG" }))[0]!.id;
    expect(await service.adjustStock(admin, id, { deltaMilli: 7500, reason: "adjust", note: "delivery" })).toEqual({ ok: true, deltaMilli: 7500 });
    const mark = await lastAuditSeq(db);
    expect(await service.adjustStock(admin, id, { countedMilli: 10_000, reason: "adjust", note: " count " })).toEqual({ ok: true, deltaMilli: 2500 });
    expect(await auditSince(db, mark)).toEqual([
      { action: "stock.adjust", employeeId: "emp-bemi", approverId: null, detail: { before: 7500, delta: 2500, after: 10_000, note: "count" } },
    ]);
    const before = await tableCounts(db);
    expect(await service.adjustStock(admin, id, { countedMilli: 10_000, reason: "adjust", note: "count" })).toEqual({ ok: false, reason: "no_change" });
    expect(await service.adjustStock(admin, id, { deltaMilli: 500, reason: "waste", note: "found" })).toEqual({ ok: false, reason: "waste_must_reduce_stock" });
    expect(await service.adjustStock(admin, id, { deltaMilli: -500, reason: "waste", note: "  " })).toEqual({ ok: false, reason: "note_required", field: "note" });
    expect(await service.adjustStock(admin, id, { countedMilli: 100_000_001, reason: "adjust", note: "count" })).toEqual({ ok: false, reason: "quantity_too_large" });
    expect(await service.adjustStock(admin, id, { deltaMilli: -(2 ** 53 + 2), reason: "waste", note: "scan" })).toEqual({ ok: false, reason: "quantity_too_large" });
    expect(await tableCounts(db)).toEqual(before);
    await service.adjustStock(admin, id, { deltaMilli: -500, reason: "waste", note: "torn bag" });
    const [movement] = await db.all<{ id: string; hlc: string }>("SELECT * FROM stock_movement WHERE reason = 'waste'");
    const [row] = await outboxOf(movement!.id);
    expect(row!.stream).toBe("stock");
    expect(Object.keys(JSON.parse(row!.payload_json))).toEqual(["id", "product_id", "qty_delta_milli", "reason", "ref_id", "at", "hlc", "synced"]);
    expect((await service.products({ id }))[0]!.stockMilli).toBe(9500);
  });
});

describe("staff", () => {
  const auth = () => new AuthService(db, service.audit, { now: () => t, storeBadgeKey: fromHex(BADGE_HEX) });

  test("a cashier made here signs in with PIN and badge; inactive and locked staff cannot; an unlock ends the lock", async () => {
    const saved = await service.saveStaff(admin, { code: "205", name: "Ama", roleId: "r-cashier", pin: "2468", badge: "04a1b2c3" });
    if (!saved.ok) throw new Error(saved.reason);
    const signIn = auth();
    expect(await signIn.loginWithPin("205", "2468")).toMatchObject({ ok: true });
    expect(await signIn.loginWithBadge("04A1B2C3")).toMatchObject({ ok: true });
    // Enrolled here, the badge is no product code on another page of the lane.
    expect(await backOfficePage(db, () => t).service.saveProduct(admin, draft({ sku: "NEW-2", barcodes: ["04A1B2C3"] }))).toEqual({
      ok: false,
      reason: "barcode_is_badge",
      field: "barcodes",
    });

    for (let i = 0; i < 5; i++) await signIn.loginWithPin("205", "0000");
    expect(await signIn.loginWithPin("205", "2468")).toMatchObject({ ok: false, reason: "locked" });
    expect((await service.staff()).find((s) => s.id === saved.id)).toMatchObject({ lockedUntil: t + 300_000, hasBadge: true, roleCode: "cashier" });
    expect(await service.unlockStaff(supervisor, saved.id)).toEqual({ ok: false, reason: "not_allowed" });
    expect(await service.unlockStaff(admin, saved.id)).toEqual({ ok: true });
    expect(await signIn.loginWithPin("205", "2468")).toMatchObject({ ok: true });

    expect(await service.setStaffActive(admin, saved.id, false)).toEqual({ ok: true });
    expect(await signIn.loginWithPin("205", "2468")).toEqual({ ok: false, reason: "inactive" });
  });

  test("the PIN and badge are kept only as hashes, never in the audit or the outbox", async () => {
    const text = JSON.stringify([
      await db.all("SELECT * FROM employee WHERE code = '205'"),
      await db.all("SELECT detail_json FROM audit_log"),
      await db.all("SELECT payload_json FROM outbox"),
    ]);
    // Whole tokens only: the random ids and hashes in these rows are hex and can hold the digits by chance.
    expect(text).not.toMatch(/\b(2468|04a1b2c3)\b/i);
    expect(await db.get("SELECT pin_hash FROM employee WHERE code = '205'")).toEqual({ pin_hash: expect.stringMatching(/^pbkdf2-sha256\$1000\$[0-9a-f]{32}\$[0-9a-f]{64}$/) });
  });

  test.each([
    ["a supervisor", supervisor, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "2468" }, { ok: false, reason: "not_allowed" }],
    ["a code of letters", admin, { code: "A1", name: "Kofi", roleId: "r-cashier", pin: "2468" }, { ok: false, reason: "code_invalid", field: "code" }],
    ["no PIN for a new employee", admin, { code: "206", name: "Kofi", roleId: "r-cashier" }, { ok: false, reason: "pin_required", field: "pin" }],
    ["one repeated digit", admin, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "1111" }, { ok: false, reason: "PIN cannot be one repeated digit", field: "pin" }],
    ["a code in use", admin, { code: "205", name: "Kofi", roleId: "r-cashier", pin: "2468" }, { ok: false, reason: "code_in_use", field: "code" }],
    ["a badge in use, typed in lower case", admin, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "2468", badge: "04A1b2c3" }, { ok: false, reason: "badge_in_use", field: "badge" }],
    ["a product's UPC-A as the badge, stored padded", admin, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "2468", badge: "036000291452" }, { ok: false, reason: "badge_is_product_code", field: "badge" }],
    ["a product's PLU as the badge", admin, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "2468", badge: " 4664 " }, { ok: false, reason: "badge_is_product_code", field: "badge" }],
    ["an unknown role", admin, { code: "206", name: "Kofi", roleId: "r-owner", pin: "2468" }, { ok: false, reason: "role_invalid", field: "roleId" }],
    ["the last admin demoting themselves", admin, { id: "emp-bemi", code: "999", name: "Bemi", roleId: "r-cashier" }, { ok: false, reason: "last_admin", field: "roleId" }],
  ])("%s is refused and nothing is written", async (_, actor, input, refusal) => {
    const before = await tableCounts(db);
    expect(await service.saveStaff(actor, input)).toEqual(refusal);
    expect(await tableCounts(db)).toEqual(before);
  });

  test("a badge an earlier version enrolled as the reader wrote it, separators kept, is given to no one else", async () => {
    const asWritten = hmacSha256Hasher(fromHex(BADGE_HEX))("EMP-0042");
    await db.batch([{ sql: "UPDATE employee SET badge_uid_hash = ? WHERE id = 'emp-orvi'", params: [asWritten] }]);
    const before = await tableCounts(db);
    for (const badge of ["EMP-0042", " emp-0042 "])
      expect(await service.saveStaff(admin, { code: "206", name: "Kofi", roleId: "r-cashier", pin: "2468", badge }), badge).toEqual({
        ok: false,
        reason: "badge_in_use",
        field: "badge",
      });
    expect(await tableCounts(db)).toEqual(before);
  });

  describe("a lane made live takes no PIN the README prints, whoever holds it there", () => {
    const live = () => backOfficePage(db, () => t, { refusesPrintedPins: true }).service;
    const refusal = (whose: string) => ({ ok: false, reason: `The PIN of ${whose}, printed in the README, where a live lane needs the store's own.`, field: "pin" });
    test.each([
      ["101's own demo PIN", { id: "emp-sefi", code: "101", name: "Sefi", roleId: "r-cashier", pin: "7639" }, refusal("101 is its demo PIN")],
      ["102's demo PIN for 101", { id: "emp-sefi", code: "101", name: "Sefi", roleId: "r-cashier", pin: "8537" }, refusal("101 is the demo PIN of 102")],
      ["999's own example PIN", { id: "emp-bemi", code: "999", name: "Bemi", roleId: "r-admin", pin: "48151623" }, refusal("999 is its example PIN")],
      ["a new employee with 102's demo PIN", { code: "207", name: "Esi", roleId: "r-cashier", pin: "8537" }, refusal("207 is the demo PIN of 102")],
      ["a new employee with 900's example PIN", { code: "207", name: "Esi", roleId: "r-cashier", pin: "73051846" }, refusal("207 is the example PIN of 900")],
    ])("%s is refused and nothing is written", async (_, input, refused) => {
      const before = await tableCounts(db);
      expect(await live().saveStaff(admin, input)).toEqual(refused);
      expect(await tableCounts(db)).toEqual(before);
    });

    test("the store's own PIN is taken there, and a demo lane takes a demo PIN", async () => {
      expect(await live().saveStaff(admin, { code: "207", name: "Esi", roleId: "r-cashier", pin: "50913" })).toMatchObject({ ok: true });
      expect(await service.saveStaff(admin, { code: "208", name: "Yaw", roleId: "r-cashier", pin: "8537" })).toMatchObject({ ok: true });
    });
  });

  test("the admin rules: no self-deactivation, no own role change, always one active admin", async () => {
    expect(await service.setStaffActive(admin, "emp-bemi", false)).toEqual({ ok: false, reason: "cannot_deactivate_self" });
    const second = await service.saveStaff(admin, { code: "998", name: "Esi", roleId: "r-admin", pin: "8642" });
    if (!second.ok) throw new Error(second.reason);
    const esi = actorOf(second.id, "admin");
    expect(await service.saveStaff(esi, { id: second.id, code: "998", name: "Esi", roleId: "r-supervisor" })).toEqual({ ok: false, reason: "cannot_change_own_role", field: "roleId" });
    expect(await service.saveStaff(esi, { id: second.id, code: "998", name: "Esi A.", roleId: "r-admin" })).toEqual({ ok: true, id: second.id });
    expect(await service.setStaffActive(esi, "emp-bemi", false)).toEqual({ ok: true });
    expect(await service.setStaffActive(admin, second.id, false)).toEqual({ ok: false, reason: "last_admin" });
    expect(await service.activeAdmins()).toBe(1);
    expect(await service.setStaffActive(esi, "emp-bemi", true)).toEqual({ ok: true });
    expect((await service.roles()).map((r) => r.code)).toEqual(["cashier", "supervisor", "admin"]);
  });

  test("editing with a PIN replaces the hash and clears failed sign-ins in the same batch", async () => {
    const ama = (await service.staff()).find((s) => s.code === "205")!;
    await db.batch([{ sql: "INSERT INTO auth_failure (employee_id, failures, locked_until, updated_at) VALUES (?, 3, NULL, 0)", params: [ama.id] }]);
    const hash = await db.get("SELECT pin_hash FROM employee WHERE id = ?", [ama.id]);
    await service.saveStaff(admin, { id: ama.id, code: "205", name: "Ama", roleId: "r-cashier" });
    expect(await db.get("SELECT failures FROM auth_failure WHERE employee_id = ?", [ama.id])).toEqual({ failures: 3 });
    expect(await db.get("SELECT pin_hash FROM employee WHERE id = ?", [ama.id])).toEqual(hash);
    t += 1000;
    await service.saveStaff(admin, { id: ama.id, code: "205", name: "Ama", roleId: "r-cashier", pin: "3579" });
    expect(await db.get("SELECT failures FROM auth_failure WHERE employee_id = ?", [ama.id])).toBeUndefined();
    expect((await service.staff()).find((s) => s.id === ama.id)!.pinChangedAt).toBe(t);
  });
});

describe("two pages at once", () => {
  type Page = ReturnType<typeof backOfficePage>;
  /**
   * Another page of the lane sends `act`, and this page sends it too once the other page's batch is
   * built from what it read and before that batch reaches the database.
   */
  async function bothPages<T>(act: (page: Page) => Promise<T>) {
    let built = () => {};
    const waiting = new Promise<void>((r) => (built = r));
    let go = () => {};
    const released = new Promise<void>((r) => (go = r));
    const held: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      batch: async (statements) => {
        built();
        await released;
        return db.batch(statements);
      },
    };
    const theirs = act(backOfficePage(held, () => t));
    await waiting;
    const ours = await act(backOfficePage(db, () => t));
    go();
    return { ours, theirs: await theirs };
  }

  test.each([
    {
      title: "a count of 40 leaves 40 on hand, written once; the later page is told nothing changes",
      sku: "TWO-COUNT",
      act: (page: Page, id: string) => page.service.adjustStock(admin, id, { countedMilli: 40_000, reason: "adjust", note: "count" }),
      theirs: { ok: false, reason: "no_change" },
      audit: [{ action: "stock.adjust", detail: { before: 10_000, delta: 30_000, after: 40_000, note: "count" } }],
      stock: 40_000,
    },
    {
      title: "two write-offs of 2 are both written, each with the stock it found",
      sku: "TWO-WASTE",
      act: (page: Page, id: string) => page.service.adjustStock(admin, id, { deltaMilli: -2000, reason: "waste", note: "torn" }),
      theirs: { ok: true, deltaMilli: -2000 },
      audit: [
        { action: "stock.waste", detail: { before: 10_000, delta: -2000, after: 8000, note: "torn" } },
        { action: "stock.waste", detail: { before: 8000, delta: -2000, after: 6000, note: "torn" } },
      ],
      stock: 6000,
    },
    {
      title: "a new price of 13.50 writes one price row and one price entry; the later save, built again on it, changes nothing else",
      sku: "TWO-PRICE",
      act: (page: Page, id: string) => page.service.saveProduct(admin, draft({ id, sku: "TWO-PRICE", price: 1350 })),
      theirs: { ok: true, id: expect.any(String) },
      audit: [
        { action: "product.price_changed", detail: { price: [1200, 1350] } },
        { action: "product.updated", detail: {} },
      ],
      stock: 10_000,
    },
    {
      title: "taking the product off sale is written once",
      sku: "TWO-ACTIVE",
      act: (page: Page, id: string) => page.service.setActive(admin, id, false),
      theirs: { ok: true },
      audit: [{ action: "product.deactivated" }],
      stock: 10_000,
    },
  ])("$title", async ({ sku, act, theirs, audit, stock }) => {
    const id = await created({ sku, price: 1200 });
    await service.adjustStock(admin, id, { deltaMilli: 10_000, reason: "adjust", note: "delivery" });
    const mark = await lastAuditSeq(db);
    const prices = (await tableCounts(db)).price!;
    expect((await bothPages((page) => act(page, id))).theirs).toEqual(theirs);
    expect(await auditSince(db, mark)).toMatchObject(audit);
    expect((await service.products({ id, includeInactive: true }))[0]!.stockMilli).toBe(stock);
    expect((await tableCounts(db)).price).toBe(prices + (sku === "TWO-PRICE" ? 1 : 0));
  });

  test("a save built again each time another process changes its product first stops after a few tries and says so; the next save writes", async () => {
    const id = await created({ sku: "KEEPS-CHANGING", price: 1200 });
    let sent = 0;
    const racing: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      batch: async (statements) => {
        sent += 1;
        await db.batch([{ sql: "UPDATE product SET version = version + 1 WHERE id = ?", params: [id] }]);
        return db.batch(statements);
      },
    };
    const mark = await lastAuditSeq(db);
    const save = () => backOfficePage(racing, () => t).service.saveProduct(admin, draft({ id, sku: "KEEPS-CHANGING", price: 1300 }));
    await expect(save()).rejects.toThrow("it kept changing elsewhere while it was being saved; try again");
    expect(sent).toBe(6);
    expect(await auditSince(db, mark)).toEqual([]);
    expect(await service.saveProduct(admin, draft({ id, sku: "KEEPS-CHANGING", price: 1300 }))).toEqual({ ok: true, id });
    expect(await auditSince(db, mark)).toMatchObject([{ action: "product.price_changed", detail: { price: [1200, 1300] } }]);
  });

  test("a category, an employee and the store details saved from two pages: each entry's before is what it replaced", async () => {
    const bakery = await service.saveDepartment(admin, { name: "Bakery two", ageMin: null });
    const esi = await service.saveStaff(admin, { code: "310", name: "Esi", roleId: "r-cashier", pin: "2468" });
    if (!bakery.ok || !esi.ok) throw new Error("not saved");
    const profile = { name: "Osu Two", addressLines: ["Oxford St"], phone: "", email: "", taxId: "", footer: "", logo: null };
    const mark = await lastAuditSeq(db);
    await bothPages((page) => page.service.saveDepartment(admin, { id: bakery.id, name: "Baked goods", ageMin: 18 }));
    await bothPages((page) => page.service.saveStaff(admin, { id: esi.id, code: "310", name: "Esi Mensah", roleId: "r-cashier" }));
    await bothPages((page) => saveStoreProfile(page.profile, admin, profile));
    const befores = (await auditSince(db, mark)).map((a) => [a.action, (a.detail as { before: unknown }).before]);
    expect(befores).toEqual([
      ["department.updated", { name: "Bakery two", version: 1, age_min: null }],
      ["department.updated", { name: "Baked goods", version: 2, age_min: 18 }],
      ["staff.updated", { code: "310", name: "Esi", role: "r-cashier" }],
      ["staff.updated", { code: "310", name: "Esi Mensah", role: "r-cashier" }],
      ["store.profile_updated", expect.not.objectContaining({ name: "Osu Two" })],
      ["store.profile_updated", expect.objectContaining({ name: "Osu Two", addressLines: ["Oxford St"] })],
    ]);
  });
});

describe("an editor's save never writes over a change it did not show", () => {
  type Page = ReturnType<typeof backOfficePage>;
  let made = 0;
  /** A record an editor opens, a change made to it elsewhere, the editor's save of what it typed, and what is stored of it. */
  interface Edited {
    kind: string;
    make(): Promise<string>;
    version(id: string): Promise<number>;
    elsewhere(id: string): Promise<unknown>;
    save(page: Page, id: string, version: number): Promise<unknown>;
    stored(id: string): Promise<unknown>;
  }
  const sku = (id: string) => db.get<{ sku: string }>("SELECT sku FROM product WHERE id = ?", [id]).then((r) => r!.sku);
  const edits: Edited[] = [
    {
      kind: "a product an import changed (price and receipt name)",
      make: () => created({ sku: `STALE-${++made}`, name: "Bananas loose", sellUnit: "kg", price: 1200 }),
      version: async (id) => (await service.products({ id }))[0]!.version,
      // The import's sheet: the product's new price and receipt name.
      elsewhere: async (id) => {
        const rows = [["SKU", "Product name", "Category", "Sold by", "Selling price", "Receipt name"], [await sku(id), "Bananas loose", "Grocery", "kg", "14.50", "BANANAS"]];
        const applied = await service.importProducts(admin, rows, { dryRun: false });
        if (applied.counts.update !== 1) throw new Error(JSON.stringify(applied));
      },
      // The editor still shows GH₵12.00 and the old receipt name; its manager retyped the name.
      save: async (page, id, version) =>
        page.service.saveProduct(admin, draft({ id, sku: await sku(id), name: "Bananas (loose)", sellUnit: "kg", price: 1200, version })),
      stored: async (id) => {
        const [p] = await service.products({ id });
        return { name: p!.name, receiptName: p!.receiptName, price: p!.price, version: p!.version };
      },
    },
    {
      kind: "a category renamed on another page",
      make: async () => {
        const saved = await service.saveDepartment(admin, { name: `Stale ${++made}`, ageMin: null });
        if (!saved.ok) throw new Error(saved.reason);
        return saved.id;
      },
      version: async (id) => (await service.departments()).find((d) => d.id === id)!.version,
      elsewhere: async (id) => service.saveDepartment(admin, { id, name: `Renamed ${++made}`, ageMin: 18 }),
      save: (page, id, version) => page.service.saveDepartment(admin, { id, name: `Typed ${++made}`, ageMin: null, version }),
      stored: (id) => db.get("SELECT name, age_min, version FROM department WHERE id = ?", [id]),
    },
    {
      kind: "an employee made a supervisor on another page",
      make: async () => {
        const saved = await service.saveStaff(admin, { code: String(400 + ++made), name: "Yaw", roleId: "r-cashier", pin: "2468" });
        if (!saved.ok) throw new Error(saved.reason);
        return saved.id;
      },
      version: async (id) => (await service.staff()).find((s) => s.id === id)!.version,
      elsewhere: async (id) => {
        const { code } = (await service.staff()).find((s) => s.id === id)!;
        return service.saveStaff(admin, { id, code, name: "Yaw", roleId: "r-supervisor" });
      },
      save: async (page, id, version) => {
        const { code } = (await service.staff()).find((s) => s.id === id)!;
        return page.service.saveStaff(admin, { id, code, name: "Yaw Boateng", roleId: "r-cashier", pin: "3579", version });
      },
      stored: (id) => db.get("SELECT display_name, role_id, pin_hash, version FROM employee WHERE id = ?", [id]),
    },
    {
      kind: "the store details, their footer changed on another page",
      make: async () => STORE_ID,
      version: async () => (await loadStoreProfile(db, STORE_ID))!.version!,
      elsewhere: async () =>
        saveStoreProfile(backOfficePage(db, () => t).profile, admin, { ...(await loadStoreProfile(db, STORE_ID))!, footer: `Changed elsewhere ${++made}` }),
      save: async (page, _, version) => saveStoreProfile(page.profile, admin, { ...(await loadStoreProfile(db, STORE_ID))!, name: "Osu Typed", footer: "", version }),
      stored: () => db.get("SELECT name, receipt_footer, version FROM store WHERE id = ?", [STORE_ID]),
    },
  ];
  const refused = { ok: false, reason: "changed_since_opened" };

  test.each(edits)("$kind: the save naming the version opened before it is refused, nothing written; naming the version now stored, it writes", async (edit) => {
    const id = await edit.make();
    const opened = await edit.version(id);
    await edit.elsewhere(id);
    const left = await edit.stored(id);
    const counts = await tableCounts(db);
    const page = backOfficePage(db, () => t);
    expect(await edit.save(page, id, opened)).toEqual(refused);
    expect(await edit.stored(id)).toEqual(left);
    expect(await tableCounts(db)).toEqual(counts);
    expect(await edit.save(page, id, await edit.version(id))).toMatchObject({ ok: true });
    expect(await edit.stored(id)).not.toEqual(left);
  });

  test.each(edits)("$kind, between the save's read and its batch: the batch is refused and the save with it", async (edit) => {
    const id = await edit.make();
    const opened = await edit.version(id);
    let left: unknown;
    let batches = 0;
    // The change elsewhere lands after the save has read the record and before its batch arrives.
    const overtaken: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      batch: async (statements) => {
        if (++batches === 1) {
          await edit.elsewhere(id);
          left = await edit.stored(id);
        }
        return db.batch(statements);
      },
    };
    expect(await edit.save(backOfficePage(overtaken, () => t), id, opened)).toEqual(refused);
    expect(left).toBeDefined();
    expect(await edit.stored(id)).toEqual(left);
  });
});
