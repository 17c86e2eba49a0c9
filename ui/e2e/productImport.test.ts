// The product import against the real host and lane database, from the template and other files.
import { join } from "node:path";
import ExcelJS from "exceljs";
import { afterAll, afterEach, describe, expect, test } from "vitest";
import { ImportStopped } from "../src/backoffice/productImport";
import { readSpreadsheetRows } from "../src/backoffice/spreadsheet/readSpreadsheetRows";
import { parseCsv } from "../src/backoffice/spreadsheet/csv";
import { readXlsxSheet } from "../src/backoffice/spreadsheet/xlsxSheet";
import { openCatalog } from "../src/core/catalog/openCatalog";
import { AuditLog, type AuditRow } from "../src/core/db/auditLog";
import type { DatabaseClient, Row, Statement } from "../src/core/db/databaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { TEMPLATE_NAME } from "../tools/importTemplate";
import { admin, backOfficeLane, backOfficePage, STORE_ID, tableCounts } from "./backOfficeFixture";
import type { RunningHost } from "./host";
import { holdWriteLock } from "./support/writeLock";
import { auditSince, lastAuditSeq } from "./tillFixture";

let hosts: RunningHost[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});
afterAll(async () => {
  for (const h of hosts) await h.stop();
});

async function lane(options: Parameters<typeof backOfficeLane>[0] = {}) {
  const l = await backOfficeLane(options);
  hosts.push(l.host);
  return l;
}

const productVersions = (db: DatabaseClient) => db.all("SELECT sku, version, active FROM product ORDER BY sku");

describe("the template", () => {
  test("as the host serves it: read back, previewed, applied into the catalogue, and a second apply changes nothing", async () => {
    const { db, service, host } = await lane();
    const served = await fetch(`${host.base}/templates/${TEMPLATE_NAME}`);
    expect(served.headers.get("content-type")).toBe("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const sheet = await readXlsxSheet(new Uint8Array(await served.arrayBuffer()));
    expect(sheet.sheet).toBe("Products");
    expect(sheet.rows.length).toBe(1000);

    const catalog = await openCatalog(db, STORE_ID);
    const before = await tableCounts(db);
    const preview = await service.importProducts(admin, sheet.rows, { dryRun: true });
    expect(preview).toEqual({
      ok: true,
      items: [
        { row: 2, sku: "RICE-5KG", name: "Jasmine Rice 5kg", action: "create", changes: [] },
        { row: 3, sku: "TOMATO", name: "Tomatoes (loose)", action: "create", changes: [] },
      ],
      errors: [],
      newCategories: ["Grocery", "Produce"],
      counts: { create: 2, update: 0, unchanged: 0, errors: 0 },
    });
    expect(await tableCounts(db)).toEqual(before);

    const mark = await lastAuditSeq(db);
    expect(await service.importProducts(admin, sheet.rows, { dryRun: false })).toEqual(preview);
    expect((await auditSince(db, mark)).map((a) => a.action)).toEqual([
      "department.created",
      "department.created",
      "product.created",
      "stock.adjust",
      "product.created",
      "product.import",
    ]);
    expect(await catalog.reload()).toBe(2);
    expect(catalog.codes.findByCode("06001234567899")).toMatchObject({ productId: expect.stringMatching(/^p-/) });
    const [rice] = await service.products({ search: "RICE-5KG" });
    expect(rice).toMatchObject({ price: 9500, costPrice: 7800, stockMilli: 40_000, departmentName: "Grocery", taxClassId: "tc-std" });
    const [tomato] = await service.products({ search: "TOMATO" });
    expect(tomato).toMatchObject({ price: 1850, sellUnit: "kg", taxClassId: "tc-zero", receiptName: "Tomatoes /kg", barcodes: [{ code: "4664", kind: "plu" }] });

    const versions = await productVersions(db);
    const again = await service.importProducts(admin, sheet.rows, { dryRun: false });
    expect(again.counts).toEqual({ create: 0, update: 0, unchanged: 2, errors: 0 });
    expect(again.newCategories).toEqual([]);
    expect(await productVersions(db)).toEqual(versions);
  });
});

describe("files from other programs", () => {
  test("a workbook with an instructions sheet, shared strings, a barcode as a number and a price with a currency sign", async () => {
    const wb = new ExcelJS.Workbook();
    wb.addWorksheet("Instructions").addRow(["Fill in the other sheet"]);
    const ws = wb.addWorksheet("Products");
    ws.addRow(["Item code", "Description", "Barcode", "Dept", "Retail price", "Cost", "Qty"]);
    ws.addRow(["oil-1l", "Vegetable Oil 1L", 6001234567899, "Grocery", "GH₵ 1,299.90", 18.499999999999996, 12]);
    ws.addRow([]);
    ws.addRow(["sugar", { richText: [{ text: "Cube " }, { text: "Sugar", font: { bold: true } }] }, null, "Grocery", 14, null, null]);
    const bytes = new Uint8Array(await wb.xlsx.writeBuffer());
    const rows = await readSpreadsheetRows("from-accounts.xlsx", bytes);
    expect(rows).toEqual([
      ["Item code", "Description", "Barcode", "Dept", "Retail price", "Cost", "Qty"],
      ["oil-1l", "Vegetable Oil 1L", "6001234567899", "Grocery", "GH₵ 1,299.90", "18.5", "12"],
      [],
      ["sugar", "Cube Sugar", "", "Grocery", "14"],
    ]);

    const { db, service } = await lane();
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(result.counts).toEqual({ create: 2, update: 0, unchanged: 0, errors: 0 });
    expect((await service.products({ search: "OIL-1L" }))[0]).toMatchObject({ price: 129_990, costPrice: 1850, stockMilli: 12_000 });
    expect(await db.get("SELECT COUNT(*) AS n FROM department WHERE name = 'Grocery'")).toEqual({ n: 1 });
  });

  test("a CSV saved with decimal commas: its prices read as written, never grown a hundred or a thousand times", async () => {
    const { service } = await lane();
    const rows = parseCsv(
      ["SKU;Name;Category;Price;Cost", "GARI-1;Gari 1kg;Grocery;12,50;9,5", "GARI-2;Gari 2kg;Grocery;12,5;", "GARI-3;Gari sack;Grocery;1,234;1.005", "GARI-4;Gari cup;Grocery;0,500;", "GARI-5;Gari tin;Grocery;5;-2,50"].join("\n"),
    );
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(result.errors).toEqual([
      { row: 4, sku: "GARI-3", message: "Cost price must have at most two decimals" },
      { row: 5, sku: "GARI-4", message: "Selling price must be a number, e.g. 12.50" },
      { row: 6, sku: "GARI-5", message: "Cost price cannot be below zero" },
    ]);
    const stored = await service.products({ search: "GARI-" });
    expect(stored.map((p) => [p.sku, p.price, p.costPrice])).toEqual([
      ["GARI-1", 1250, 950],
      ["GARI-2", 1250, null],
    ]);
  });
});

describe("row checks and updates", () => {
  const csv = (lines: string[]) => parseCsv(lines.join("\n"));

  test("every problem is reported by row; a code held outside the file keeps the row out; nothing of a refused row is written", async () => {
    const { db, service } = await lane({ demoCatalog: true });
    const rows = csv([
      "SKU,Name,Barcode,Category,Tax,Sold by,Price,Minimum age,Returnable,Active,Stock",
      "NEW-1,Palm Oil,,Grocery,Standard,each,12.50,,Yes,Yes,",
      "new-1,Palm Oil again,,Grocery,,,,,,,",
      "BAD SKU,Thing,,Grocery,,,1,,,,",
      "NEW-2,P,,Grocery,,,1,,,,",
      "NEW-3,Gari,,Grocery,,,-3,,,,",
      "NEW-4,Gari,,Grocery,Reduced,,3,,,,",
      "NEW-5,Gari,,Grocery,,units,3,,,,",
      "NEW-6,Gari,,Grocery,,,3,30,,,",
      "NEW-7,Gari,,Grocery,,,3,,Maybe,,",
      "NEW-8,Gari,,,,,3,,,,",
      "NEW-9,Gari,6001234567890,Grocery,,,3,,,,",
      "NEW-10,Gari,4664;4011,Grocery,,,3,,,,",
      "NEW-11,Gari,,Grocery,,,3,,,,lots",
      ",,,,,,,,,,",
      "NEW-12,Gari,96385074,Grocery,,,3,,,,",
      "NEW-13,Gari,96385074,Grocery,,,3,,,,",
      "NEW-14,Gari,,Grocery,,,6031000137117,,,,",
      "NEW-15,Gari,,Grocery,,,3,,,,6031000137117",
      // Read as the product form reads a typed price: none of these is rounded to some price.
      "NEW-16,Gari,,Grocery,,,1.005,,,,",
      "NEW-17,Gari,,Grocery,,,12.006031000137117,,,,",
      // A half written with a decimal comma, not GH₵500.00.
      'NEW-18,Gari,,Grocery,,,"0,500",,,,',
      // The supervisor's badge scanned into the file: no product may answer a staff member's tap.
      "NEW-19,Gari,04e83f51,Grocery,,,3,,,,",
    ]);
    const before = await tableCounts(db);
    const preview = await service.importProducts(admin, rows, { dryRun: true });
    expect(preview.errors).toEqual([
      { row: 3, sku: "NEW-1", message: "SKU also on row 2" },
      { row: 4, sku: "BAD SKU", message: "SKU may use only letters, digits, - _ . (2–32 characters)" },
      { row: 5, sku: "NEW-2", message: "Product name is empty" },
      { row: 6, sku: "NEW-3", message: "Selling price cannot be below zero" },
      { row: 7, sku: "NEW-4", message: "Tax must be Standard, Zero rated or Exempt" },
      { row: 8, sku: "NEW-5", message: "Sold by must be each, kg or l" },
      { row: 9, sku: "NEW-6", message: "Minimum age must be a whole number 0–25" },
      { row: 10, sku: "NEW-7", message: "Returnable must be Yes or No" },
      { row: 11, sku: "NEW-8", message: "Category is empty" },
      { row: 12, sku: "NEW-9", message: "Barcode 6001234567890: check digit is wrong" },
      { row: 13, sku: "NEW-10", message: "Barcode 4664 already belongs to Tomatoes (TOMATO)" },
      { row: 13, sku: "NEW-10", message: "Barcode 4011 already belongs to Bananas (BANANA)" },
      { row: 14, sku: "NEW-11", message: "Stock on hand must be a number" },
      { row: 17, sku: "NEW-13", message: "Barcode 96385074 is also on row 16" },
      { row: 18, sku: "NEW-14", message: "Selling price must be at most GH₵1,000,000.00" },
      { row: 19, sku: "NEW-15", message: "Stock on hand must be between -100,000 and 100,000" },
      { row: 20, sku: "NEW-16", message: "Selling price must have at most two decimals" },
      { row: 21, sku: "NEW-17", message: "Selling price must have at most two decimals" },
      { row: 22, sku: "NEW-18", message: "Selling price must be a number, e.g. 12.50" },
      { row: 23, sku: "NEW-19", message: "Barcodes hold a staff badge: a badge is never a product code" },
    ]);
    expect(preview.items.map((i) => i.sku)).toEqual(["NEW-1", "NEW-12"]);
    expect(preview.counts).toEqual({ create: 2, update: 0, unchanged: 0, errors: 20 });
    expect(await tableCounts(db)).toEqual(before);

    const applied = await service.importProducts(admin, rows, { dryRun: false });
    expect(applied).toEqual(preview);
    expect(await db.all("SELECT sku FROM product WHERE sku LIKE 'NEW-%' ORDER BY sku")).toEqual([{ sku: "NEW-1" }, { sku: "NEW-12" }]);
    const tomato = (await service.products({ search: "TOMATO" })).find((p) => p.sku === "TOMATO");
    expect(tomato!.barcodes).toEqual([{ code: "4664", kind: "plu" }]);
  });

  test("updates list their changes; blank cells keep codes and cost; an age column clears the age; No takes a product off sale", async () => {
    const { service } = await lane({ demoCatalog: true });
    const rows = csv([
      "SKU;Name;Category;Price;Cost;Barcode;Minimum age;Active",
      "BEER;Lager 625ml;Alcohol;15.00;;;;Yes",
      "WATER;Water 1.5L;Drinks;9.5;;;;No",
      "TOMATO;Tomatoes;Produce;25;;4664, tom-1;;",
      "MILK;Evaporated Milk 410g;Dairy;12.50;;;;",
    ]);
    const preview = await service.importProducts(admin, rows, { dryRun: true });
    expect(preview.items).toEqual([
      { row: 2, sku: "BEER", name: "Lager 625ml", action: "update", changes: ["age"] },
      { row: 3, sku: "WATER", name: "Water 1.5L", action: "update", changes: ["price 5 → 9.5", "deactivate"] },
      { row: 4, sku: "TOMATO", name: "Tomatoes", action: "update", changes: ["price 20 → 25", "barcodes"] },
      { row: 5, sku: "MILK", name: "Evaporated Milk 410g", action: "unchanged", changes: [] },
    ]);
    expect(preview.errors).toEqual([]);
    await service.importProducts(admin, rows, { dryRun: false });
    expect((await service.products({ search: "BEER" }))[0]!.ageMin).toBeNull();
    expect((await service.products({ search: "WATER", includeInactive: true }))[0]).toMatchObject({ active: false, price: 950 });
  });
});

describe("several products to a batch", () => {
  test("a code freed by an earlier row is free for a later one, not for an earlier one; the audit chain and outbox run through", async () => {
    const { db, service } = await lane({ demoCatalog: true });
    const rows = parseCsv(
      [
        "SKU,Name,Category,Price,Barcode,Stock",
        "EARLY,Early taker,Produce,3,4011,",
        "BANANA,Bananas,Produce,6,ban-1,",
        "TOMATO,Tomatoes,Produce,20,tom-1,",
        "LATE,Late taker,Produce,4,4664,5",
      ].join("\n"),
    );
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(result.errors).toEqual([{ row: 2, sku: "EARLY", message: "4011 is already on Bananas" }]);
    expect(result.items.map((i) => i.sku)).toEqual(["BANANA", "TOMATO", "LATE"]);
    const codes = await db.all("SELECT pc.code, p.sku, pc.deleted FROM product_code pc JOIN product p ON p.id = pc.product_id WHERE pc.code IN ('4011', '4664') ORDER BY pc.code");
    expect(codes).toEqual([
      { code: "4011", sku: "BANANA", deleted: 1 },
      { code: "4664", sku: "LATE", deleted: 0 },
    ]);

    const audit = await db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(audit)).toEqual({ ok: true, count: audit.length });
    // Each audit row is published right after its change's own rows, as separate writes would.
    const outbox = await db.all<{ stream: string; entity_id: string }>("SELECT stream, entity_id FROM outbox WHERE seq > (SELECT seq FROM outbox WHERE stream = 'audit' AND entity_id = ?) ORDER BY seq", [audit.at(-5)!.id]);
    expect(outbox.map((o) => o.stream)).toEqual(["master", "audit", "master", "stock", "audit", "audit", "audit"]);
    expect(audit.slice(-5).map((a) => a.action)).toEqual(["product.price_changed", "product.updated", "product.created", "stock.adjust", "product.import"]);
  });
});

describe("an apply that fails part-way", () => {
  // A refusal of one row's statements, not of the whole database.
  const ROW_REFUSED = "CHECK constraint failed: unit_price >= 0";
  const sixHundred = () => {
    const skus = Array.from({ length: 600 }, (_, i) => `P-${String(i + 1).padStart(3, "0")}`);
    return parseCsv(["SKU,Name,Category,Price", ...skus.map((s) => `${s},Product ${s},Fruit,5`)].join("\n"));
  };
  const holds = (statements: Statement[], sku: string) => statements.some((s) => (s.params ?? []).includes(sku));

  test("each product is saved whole or not at all, and the result says which rows were applied", async () => {
    let failOn: string | null = null;
    const wrap = (inner: DatabaseClient): DatabaseClient => ({
      all: (sql, params) => inner.all(sql, params),
      get: (sql, params) => inner.get(sql, params),
      batch: async (statements) => {
        if (failOn && statements.some((s) => JSON.stringify(s.params ?? []).includes(failOn!))) throw new Error(ROW_REFUSED);
        return inner.batch(statements);
      },
    });
    const { db, service } = await lane({ wrap });
    const rows = parseCsv(["SKU,Name,Category,Price,Stock,Active", "A-1,Apples,Fruit,5,10,Yes", "B-2,Bread,Fruit,6,20,No", "C-3,Cola,Fruit,7,30,Yes"].join("\n"));
    failOn = "Bread";
    const mark = await lastAuditSeq(db);
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(result.items.map((i) => i.sku)).toEqual(["A-1", "C-3"]);
    expect(result.errors).toEqual([{ row: 3, sku: "B-2", message: `not saved: ${ROW_REFUSED}` }]);
    expect(await db.all("SELECT p.sku, COALESCE(SUM(m.qty_delta_milli), 0) AS stock FROM product p LEFT JOIN stock_movement m ON m.product_id = p.id GROUP BY p.sku ORDER BY p.sku")).toEqual([
      { sku: "A-1", stock: 10_000 },
      { sku: "C-3", stock: 30_000 },
    ]);
    const audit = await auditSince(db, mark);
    expect(audit.at(-1)).toMatchObject({ action: "product.import", detail: { create: 2, update: 0, unchanged: 0, errors: 1, newCategories: ["Fruit"] } });
  });

  test("another page writing to the audit log while a row is retried alone: the row is built again on its entries and saved", async () => {
    // Another page appends an audit entry just before each of the first three batches that hold
    // B-2 reaches the database: the group, the group alone, and B-2 alone are each refused by the
    // chain's guard, though nothing is wrong with the row.
    let interruptions = 0;
    let otherPage: AuditLog | null = null;
    const wrap = (inner: DatabaseClient): DatabaseClient => {
      otherPage = new AuditLog(inner, "term-01", new HybridLogicalClock("L01", Date.now), Date.now);
      return {
        all: (sql, params) => inner.all(sql, params),
        get: (sql, params) => inner.get(sql, params),
        batch: async (statements) => {
          if (interruptions < 3 && holds(statements, "B-2")) {
            interruptions += 1;
            await otherPage!.append({ action: "other.page" });
          }
          return inner.batch(statements);
        },
      };
    };
    const { db, service } = await lane({ wrap });
    const rows = parseCsv(["SKU,Name,Category,Price", "A-1,Apples,Fruit,5", "B-2,Bread,Fruit,6", "C-3,Cola,Fruit,7"].join("\n"));
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(interruptions).toBe(3);
    expect(result.errors).toEqual([]);
    expect(result.counts).toEqual({ create: 3, update: 0, unchanged: 0, errors: 0 });
    expect(await db.all("SELECT sku FROM product WHERE sku IN ('A-1', 'B-2', 'C-3') ORDER BY sku")).toEqual([{ sku: "A-1" }, { sku: "B-2" }, { sku: "C-3" }]);
    const audit = await db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(audit)).toEqual({ ok: true, count: audit.length });
    expect(audit.filter((a) => a.action === "other.page")).toHaveLength(3);
  });

  test("another page changing a product's price and stock while the import applies: the row is built again on them, its entries say what it replaced", async () => {
    // Just after the apply has read what its checks need, twice, another page saves B-2 with a
    // new price and counts its stock: the first time the group's batch is refused by the audit
    // chain, the second time, built alone on a head read afresh, by the product it changed.
    let otherPage: ReturnType<typeof backOfficePage> | null = null;
    const changes = [
      { price: 900, stock: 15_000 },
      { price: 950, stock: 16_000 },
    ];
    let applying = false;
    const wrap = (inner: DatabaseClient): DatabaseClient => {
      otherPage = backOfficePage(inner);
      return {
        async all<T extends Row>(sql: string, params?: unknown[]) {
          const rows = await inner.all<T>(sql, params);
          const change = applying && sql.includes("'department' AS kind") ? changes.shift() : undefined;
          if (change) {
            const other = otherPage!.service;
            const bread = (await other.products({ search: "B-2" }))[0]!;
            await other.saveProduct(admin, { ...bread, price: change.price, barcodes: [] });
            await other.adjustStock(admin, bread.id, { countedMilli: change.stock, reason: "adjust", note: "shelf" });
          }
          return rows;
        },
        get: (sql, params) => inner.get(sql, params),
        batch: (statements) => inner.batch(statements),
      };
    };
    const { db, service } = await lane({ wrap });
    await service.importProducts(admin, parseCsv("SKU,Name,Category,Price\nA-1,Apples,Fruit,5\nB-2,Bread,Fruit,6"), { dryRun: false });
    applying = true;
    const result = await service.importProducts(admin, parseCsv("SKU,Name,Category,Price,Stock\nA-1,Apples,Fruit,5,\nB-2,Bread,Fruit,8,20"), { dryRun: false });
    expect(changes).toEqual([]);
    expect(result.errors).toEqual([]);
    expect(result.counts).toEqual({ create: 0, update: 1, unchanged: 1, errors: 0 });
    expect((await auditSince(db, 0)).slice(-3)).toMatchObject([
      { action: "product.price_changed", detail: { price: [950, 800] } },
      { action: "stock.adjust", detail: { before: 16_000, delta: 4000, after: 20_000, note: "Excel import" } },
      { action: "product.import" },
    ]);
    expect((await service.products({ search: "B-2" }))[0]).toMatchObject({ price: 800, stockMilli: 20_000 });
  });

  test("a group that fails while the next is on its way: the next is refused by the database and written again, only the row at fault is left out", async () => {
    const wrap = (inner: DatabaseClient): DatabaseClient => ({
      all: (sql, params) => inner.all(sql, params),
      get: (sql, params) => inner.get(sql, params),
      batch: async (statements) => {
        if (statements.some((s) => (s.params ?? []).includes("P-300"))) throw new Error(ROW_REFUSED);
        return inner.batch(statements);
      },
    });
    const { db, service } = await lane({ wrap });
    const mark = await lastAuditSeq(db);
    const skus = Array.from({ length: 600 }, (_, i) => `P-${String(i + 1).padStart(3, "0")}`);
    const rows = parseCsv(["SKU,Name,Category,Price", ...skus.map((s) => `${s},Product ${s},Fruit,5`)].join("\n"));
    const result = await service.importProducts(admin, rows, { dryRun: false });
    expect(result.counts).toEqual({ create: 599, update: 0, unchanged: 0, errors: 1 });
    expect(result.errors).toEqual([{ row: 301, sku: "P-300", message: `not saved: ${ROW_REFUSED}` }]);
    expect(await db.all("SELECT COUNT(*) AS n, COUNT(DISTINCT sku) AS skus FROM product WHERE sku LIKE 'P-%'")).toEqual([{ n: 599, skus: 599 }]);
    const created = await db.all("SELECT COUNT(*) AS n FROM outbox WHERE stream = 'master' AND entity_id LIKE 'product:%'");
    expect(created).toEqual([{ n: 599 }]);
    const audit = await db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(audit)).toEqual({ ok: true, count: audit.length });
    expect((await auditSince(db, mark)).filter((a) => a.action === "product.created")).toHaveLength(599);
  });

  test("a group that reaches the database before the one it follows is refused by the chain guard and sent again as built, its checks not read again", async () => {
    let overtaken = false;
    let secondAnswered = () => {};
    const second = new Promise<void>((r) => (secondAnswered = r));
    let checkReads = 0;
    const wrap = (inner: DatabaseClient): DatabaseClient => ({
      all: (sql, params) => {
        if (sql.includes("'department' AS kind")) checkReads += 1;
        return inner.all(sql, params);
      },
      get: (sql, params) => inner.get(sql, params),
      batch: async (statements) => {
        if (!overtaken && holds(statements, "P-100")) {
          overtaken = true;
          await second;
        } else if (holds(statements, "P-300")) {
          try {
            return await inner.batch(statements);
          } finally {
            secondAnswered();
          }
        }
        return inner.batch(statements);
      },
    });
    const { db, service } = await lane({ wrap });
    const result = await service.importProducts(admin, sixHundred(), { dryRun: false });
    expect(overtaken).toBe(true);
    expect(result.counts).toEqual({ create: 600, update: 0, unchanged: 0, errors: 0 });
    expect(checkReads).toBe(1);
    expect(await db.all("SELECT COUNT(*) AS n FROM product WHERE sku LIKE 'P-%'")).toEqual([{ n: 600 }]);
    const audit = await db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(audit)).toEqual({ ok: true, count: audit.length });
    expect(audit.filter((a) => a.action === "product.created")).toHaveLength(600);
  });

  // Rows go 250 to a group, the second sent while the first is on its way. The first group is
  // stored but its answer lost; the second reaches the database before it (refused by its chain
  // guard, then sent again alone) or after it (stored).
  test.each([
    ["arrives first", true],
    ["arrives after", false],
  ])("a group stored whose answer was lost counts as saved once, whether the group after it %s", async (_, nextFirst) => {
    let lost = false;
    let secondAnswered = false;
    let firstStored = () => {};
    let secondSettled = () => {};
    const first = new Promise<void>((r) => (firstStored = r));
    const second = new Promise<void>((r) => (secondSettled = r));
    const wrap = (inner: DatabaseClient): DatabaseClient => ({
      all: (sql, params) => inner.all(sql, params),
      get: (sql, params) => inner.get(sql, params),
      batch: async (statements) => {
        if (!lost && holds(statements, "P-100")) {
          lost = true;
          if (nextFirst) await second;
          await inner.batch(statements);
          firstStored();
          throw new Error("connection reset");
        }
        if (!secondAnswered && holds(statements, "P-300")) {
          secondAnswered = true;
          if (!nextFirst) await first;
          try {
            return await inner.batch(statements);
          } finally {
            secondSettled();
          }
        }
        return inner.batch(statements);
      },
    });
    const { db, service } = await lane({ wrap });
    const result = await service.importProducts(admin, sixHundred(), { dryRun: false });
    expect(lost).toBe(true);
    expect(result.counts).toEqual({ create: 600, update: 0, unchanged: 0, errors: 0 });
    expect(await db.all("SELECT COUNT(*) AS n FROM product WHERE sku LIKE 'P-%'")).toEqual([{ n: 600 }]);
    const audit = await db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(audit)).toEqual({ ok: true, count: audit.length });
    expect(audit.filter((a) => a.action === "product.created")).toHaveLength(600);
  });

  test("the import's summary entry stored but its answer lost: the import is done, not stopped", async () => {
    let lost = false;
    const wrap = (inner: DatabaseClient): DatabaseClient => ({
      all: (sql, params) => inner.all(sql, params),
      get: (sql, params) => inner.get(sql, params),
      batch: async (statements) => {
        await inner.batch(statements);
        if (!lost && holds(statements, "product.import")) {
          lost = true;
          throw new Error("connection reset");
        }
      },
    });
    const { db, service } = await lane({ wrap });
    const mark = await lastAuditSeq(db);
    const result = await service.importProducts(admin, sixHundred(), { dryRun: false });
    expect(lost).toBe(true);
    expect(result.counts).toEqual({ create: 600, update: 0, unchanged: 0, errors: 0 });
    expect((await auditSince(db, mark)).filter((a) => a.action === "product.import")).toHaveLength(1);
  });

  // The second group of 260 rows fails on a failure of the whole database.
  test.each(["database or disk is full", "attempt to write a readonly database", "disk I/O error"])(
    "%s: the apply stops at once, tells what was saved before it, and applying again saves the rest",
    async (cause) => {
      let failing = false;
      let tries = 0;
      const wrap = (inner: DatabaseClient): DatabaseClient => ({
        all: (sql, params) => inner.all(sql, params),
        get: (sql, params) => inner.get(sql, params),
        batch: async (statements) => {
          if (failing && holds(statements, "P-251")) {
            tries += 1;
            throw new Error(cause);
          }
          return inner.batch(statements);
        },
      });
      const { db, service } = await lane({ wrap });
      const skus = Array.from({ length: 260 }, (_, i) => `P-${String(i + 1).padStart(3, "0")}`);
      const rows = parseCsv(["SKU,Name,Category,Price", ...skus.map((sku) => `${sku},Product ${sku},Fruit,5`)].join("\n"));
      failing = true;
      const mark = await lastAuditSeq(db);
      const stopped = await service.importProducts(admin, rows, { dryRun: false }).catch((e: unknown) => e);
      expect(stopped).toBeInstanceOf(ImportStopped);
      expect((stopped as ImportStopped).message).toBe(cause);
      expect((stopped as ImportStopped).applied.counts).toEqual({ create: 250, update: 0, unchanged: 0, errors: 0 });
      // Not tried again row by row.
      expect(tries).toBe(1);
      expect(await db.all("SELECT COUNT(*) AS n, MAX(sku) AS last FROM product WHERE sku LIKE 'P-%'")).toEqual([{ n: 250, last: "P-250" }]);
      expect((await auditSince(db, mark)).map((a) => a.action)).not.toContain("product.import");

      failing = false;
      const rest = await service.importProducts(admin, rows, { dryRun: false });
      expect(rest.counts).toEqual({ create: 10, update: 0, unchanged: 250, errors: 0 });
      expect(await db.all("SELECT COUNT(*) AS n FROM product WHERE sku LIKE 'P-%'")).toEqual([{ n: 260 }]);
    },
  );

  test("another process holding the write lock stops the apply with nothing saved; once it lets go, the import saves every row", async () => {
    const { db, service, host } = await lane();
    const header = "SKU,Name,Category,Price";
    // Its category stored first, so the lock meets the products' own batch.
    await service.importProducts(admin, parseCsv([header, "L-00,Locked first,Locks,5"].join("\n")), { dryRun: false });
    const rows = parseCsv([header, ...Array.from({ length: 20 }, (_, i) => `L-${i + 10},Locked ${i},Locks,5`)].join("\n"));
    const before = await tableCounts(db);
    const lock = await holdWriteLock(join(host.dataDir, "lane.db"));
    let stopped: unknown;
    try {
      stopped = await service.importProducts(admin, rows, { dryRun: false }).catch((e: unknown) => e);
    } finally {
      await lock.release();
    }
    expect(stopped).toBeInstanceOf(ImportStopped);
    expect((stopped as ImportStopped).message).toBe("database is locked");
    expect((stopped as ImportStopped).applied.counts).toEqual({ create: 0, update: 0, unchanged: 0, errors: 0 });
    expect(await tableCounts(db)).toEqual(before);
    expect((await service.importProducts(admin, rows, { dryRun: false })).counts).toEqual({ create: 20, update: 0, unchanged: 0, errors: 0 });
  });
});
