import { describe, expect, test } from "vitest";
import { constants, deflateRawSync } from "node:zlib";
import { readSpreadsheetRows } from "./readSpreadsheetRows";
import { sheetXml, testWorkbook, testZip } from "./testZip";
import { readXlsxSheet } from "./xlsxSheet";
import { readZipEntries, unpackLimits } from "./zipEntries";

const oneCell = (text: string) => sheetXml(`<row r="1"><c r="A1" t="inlineStr"><is><t>${text}</t></is></c></row>`);

describe("choice of sheet", () => {
  test.each([
    ["Products although How to use comes first", ["How to use", "Products", "Lists"], "Products"],
    ["the first other sheet when none is called products", ["Lists", "Stock"], "Stock"],
    ["a products sheet in any case and with blanks", ["Instructions", " PRODUCTS "], " PRODUCTS "],
    ["the first sheet when only side sheets exist", ["How to use"], "How to use"],
  ])("%s", async (_, names, chosen) => {
    const result = await readXlsxSheet(testWorkbook(names.map((n) => [n, oneCell(n)])));
    expect(result).toEqual({ sheet: chosen, rows: [[chosen.trim()]] });
  });
});

describe("cells", () => {
  test("rows by number, cells by reference or after the previous one, each cell type as text", async () => {
    const xml = sheetXml(
      `<row r="1"><c r="A1" t="s"><v>0</v></c><c t="s"><v>1</v></c><c r="D1" t="inlineStr"><is><r><t>Jasmine </t></r><r><rPr/><t xml:space="preserve">Rice</t></r></is></c></row>` +
        `<row r="2"><c r="A2"><v>6001234567899</v></c><c r="B2"><v>18.499999999999996</v></c><c r="C2" t="b"><v>1</v></c><c r="D2" t="b"><v>0</v></c><c r="E2"><v>46023</v></c></row>` +
        `<row r="5"><c r="B5" t="str"><v>Tom &amp; Jerry</v></c><c r="C5" t="e"><v>#N/A</v></c><c r="D5" s="3"/><c r="E5" t="s"><v>9</v></c></row>` +
        `<row><c r="A6"><v> 7 </v></c></row>`,
    );
    const { rows } = await readXlsxSheet(testWorkbook([["Products", xml]], ["<t>SKU</t>", "<r><t>Na</t></r><r><t>me</t></r><rPh><t>x</t></rPh>"]));
    expect(rows).toEqual([
      ["SKU", "Namex", "", "Jasmine Rice"],
      ["6001234567899", "18.5", "TRUE", "FALSE", "46023"],
      [],
      [],
      ["", "Tom & Jerry", "#N/A", "", ""],
      ["7"],
    ]);
  });

  test.each([
    ["a row number past the last row", `<row r="1048577"><c r="A1048577"><v>1</v></c></row>`, "Row 1048577 is beyond the last row a spreadsheet can have (1,048,576)."],
    ["a column past XFD", `<row r="1"><c r="XFE1"><v>1</v></c></row>`, "Cell XFE1 is beyond the last column a spreadsheet can have (XFD)."],
  ])("%s is refused before anything is allocated", async (_, rows, message) => {
    await expect(readXlsxSheet(testWorkbook([["Products", sheetXml(rows)]]))).rejects.toThrow(message);
  });

  // A million rows are allocated here, which takes seconds on a busy machine.
  test("the last row and column a spreadsheet can have are read", { timeout: 60_000 }, async () => {
    const { rows } = await readXlsxSheet(testWorkbook([["Products", sheetXml(`<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>`)]]));
    expect(rows.length).toBe(1_048_576);
    expect(rows[1_048_575]!.length).toBe(16_384);
  });
});

describe("file errors", () => {
  const workbookWith = (method: number, sheetName = "xl/worksheets/sheet1.xml") =>
    testZip([
      { name: "xl/workbook.xml", data: `<workbook><sheets><sheet name="Products" r:id="rId1"/></sheets></workbook>` },
      { name: "xl/_rels/workbook.xml.rels", data: `<Relationships><Relationship Target="worksheets/sheet1.xml" Id="rId1"/></Relationships>` },
      { name: sheetName, data: oneCell("x"), method },
      { name: "xl/media/image1.emf", data: "ignored", method: 12 },
    ]);

  test.each([
    ["a text file named .xlsx", "products.xlsx", new TextEncoder().encode("SKU,Name\n"), "not_xlsx"],
    ["a ZIP without a workbook part", "products.xlsx", testZip([{ name: "readme.txt", data: "hi" }]), "not_xlsx"],
    ["a wanted part compressed with another method", "products.xlsx", workbookWith(12), "unsupported_zip"],
    ["a workbook whose sheet part is missing", "products.xlsx", workbookWith(8, "xl/worksheets/sheet7.xml"), "no_sheet"],
    ["a workbook listing no sheet", "products.xlsx", testZip([{ name: "xl/workbook.xml", data: "<workbook/>" }]), "no_sheet"],
    ["an old binary workbook, by its name alone", "PRODUCTS.XLS", workbookWith(8), "old_xls"],
  ])("%s", async (_, name, bytes, code) => {
    await expect(readSpreadsheetRows(name, bytes)).rejects.toThrow(new Error(code));
  });

  test("stored and deflated parts read alike; unwanted entries with other methods are ignored", async () => {
    expect(await readSpreadsheetRows("p.xlsx", workbookWith(0))).toEqual([["x"]]);
    expect(await readSpreadsheetRows("p.xlsx", workbookWith(8))).toEqual([["x"]]);
  });

  test("a name ending in .CSV is read as CSV whatever the bytes", async () => {
    expect(await readSpreadsheetRows("items.CSV", new TextEncoder().encode("\uFEFFSKU;Name;Price\n"))).toEqual([["SKU", "Name", "Price"]]);
  });

  test("data cut short rejects", async () => {
    const whole = testZip([{ name: "xl/workbook.xml", data: "<workbook/>".repeat(50) }]);
    const centralSize = 46 + "xl/workbook.xml".length;
    const cut = new Uint8Array([...whole.subarray(0, 40), ...whole.subarray(whole.length - 22 - centralSize)]);
    new DataView(cut.buffer).setUint32(cut.length - 6, 40, true);
    await expect(readZipEntries(cut, () => true)).rejects.toThrow();
  });
});

// Inflating up to the caps, 200 and 300 MB, takes half a second to two alone and up to 13 s with
// four copies of the unit tests on a busy machine.
describe("decompression caps", { timeout: 120_000 }, () => {
  test("one part that unpacks past the cap is refused as soon as it passes it", async () => {
    // ~200 KB of deflate that would unpack to 210 MB: one flushed mebibyte of zeros repeated, as
    // compressing 210 MB itself took most of the test's time.
    const mebibyte = deflateRawSync(Buffer.alloc(1 << 20), { finishFlush: constants.Z_FULL_FLUSH });
    const blocks = Math.ceil((unpackLimits.entryBytes + 10_000_000) / (1 << 20));
    const zeros = Buffer.concat([...Array<Buffer>(blocks).fill(mebibyte), deflateRawSync(Buffer.alloc(0))]);
    const bomb = testZip([
      { name: "xl/workbook.xml", data: "<workbook/>" },
      { name: "xl/worksheets/sheet1.xml", data: zeros, method: 0 },
    ]);
    // Mark the stored bytes as deflate: the fixture stored them already compressed.
    const view = new DataView(bomb.buffer);
    const centralSheet = bomb.length - 22 - (46 + "xl/worksheets/sheet1.xml".length);
    view.setUint16(centralSheet + 10, 8, true);
    await expect(readXlsxSheet(bomb)).rejects.toThrow("The file unpacks to more than 200 MB; it is too large to import.");
    expect(bomb.length).toBeLessThan(300_000);
  });

  test("many entries sharing one small deflate stream are refused at the total cap", async () => {
    const part = { name: "xl/worksheets/sheet1.xml", data: Buffer.alloc(20_000_000, 32) };
    const copies = Array.from({ length: 20 }, (_, i) => ({ name: `xl/worksheets/sheet${i + 2}.xml`, data: "", sameDataAs: part.name }));
    const bomb = testZip([{ name: "xl/workbook.xml", data: "<workbook/>" }, part, ...copies]);
    expect(bomb.length).toBeLessThan(100_000);
    await expect(readXlsxSheet(bomb)).rejects.toThrow("The file unpacks to more than 300 MB; it is too large to import.");
  });
});

// A scan that went back over the part for every open tag would not finish within the timeout.
describe("crafted parts", { timeout: 60_000 }, () => {
  test.each([
    ["rows that are never closed", `<row r="1"><c r="A1"><v>1</v></c></row>` + "<row>".repeat(300_000)],
    ["a tag that never ends", `<row r="1"><c r="A1"><v>1</v></c></row>` + "<row <c ".repeat(300_000)],
    ["a cell whose value is never closed", `<row r="1"><c r="A1"><v>1</v></c></row><row r="2">` + "<c><v>".repeat(300_000)],
  ])("%s are read in one pass", async (_, rows) => {
    const result = await readXlsxSheet(testWorkbook([["Products", sheetXml(rows)]]));
    expect(result.rows[0]).toEqual(["1"]);
  });
});
