// The product import template, built at build time so the workbook is reproducible from source.
import ExcelJS from "exceljs";
import JSZip from "jszip";
import { PassThrough } from "node:stream";

export const TEMPLATE_NAME = "Varnetica-POS-products-template.xlsx";
const AUTHOR = "Varnetica POS";
const DARK_BLUE = "FF101041";
const EXAMPLE_BLUE = "FF1F4E9E";
const LIGHT_BLUE = "FFC6D2EA";
const LAST_ROW = 1000;
const DEFAULT_ROW_HEIGHT = 15;
// Entry dates inside the ZIP are fixed so that the same source gives the same bytes.
const FIXED_DATE = new Date(Date.UTC(2026, 0, 1));

const HOW_TO_USE: [number, "title" | "heading" | "body", string][] = [
  [2, "title", "Varnetica POS · product upload template"],
  [3, "body", "Fill in the Products sheet, one row per item, then upload this file in the till: F10 → Back office → Products & prices → Import from Excel."],
  [5, "heading", "Steps"],
  [6, "body", "1. Delete the two example rows (blue italic text) on the Products sheet, or overwrite them with your own items."],
  [7, "body", "2. Fill every column marked * (SKU, Product name, Category, Tax, Sold by, Selling price). The other columns are optional."],
  [8, "body", "3. Type barcodes exactly as printed under the bars. The Barcode column is formatted as text so Excel keeps all digits."],
  [9, "body", "4. Prices are in Ghana cedis without the GH₵ sign, tax included: 12.50 means GH₵12.50."],
  [10, "body", "5. Save the file (keep the .xlsx format) and upload it. The till shows a preview with any problems before anything is changed."],
  [12, "heading", "Rules"],
  [13, "body", "• A SKU that already exists in the till is UPDATED (name, price, category …). A new SKU is CREATED."],
  [14, "body", "• A changed selling price starts from the moment of import; the old price is kept for refunds and reports."],
  [15, "body", "• A new category name creates that category. Tax: Standard = VAT 15% + NHIL 2.5% + GETFund 2.5%; Zero rated; Exempt."],
  [16, "body", "• Sold by: each, kg (weighed on the scale, price per kg) or l (price per litre)."],
  [17, "body", "• Stock on hand sets the stock count to that number (the difference is recorded as a stock count). Leave it empty to leave stock unchanged."],
  [18, "body", "• Active = No hides an item from the till without deleting it."],
  [19, "body", "• Hover over each column heading on the Products sheet for help. Up to 999 items per file."],
];

const FONTS: Record<"title" | "heading" | "body", Partial<ExcelJS.Font>> = {
  title: { bold: true, size: 16, color: { argb: DARK_BLUE } },
  heading: { bold: true, size: 12, color: { argb: DARK_BLUE } },
  body: { size: 11 },
};

interface Column {
  header: string;
  width: number;
  numFmt?: string;
  note: string;
}

export const TEMPLATE_COLUMNS: Column[] = [
  { header: "SKU *", width: 14, numFmt: "@", note: "Your stock code. Letters, digits, - _ . (2–32). Existing SKUs are UPDATED, new ones CREATED." },
  { header: "Product name *", width: 34, note: "Name shown on the till and in reports." },
  { header: "Barcode(s)", width: 24, numFmt: "@", note: "EAN-13 / UPC / EAN-8, or a 4–5 digit PLU. Several: separate with commas. Leave empty to keep existing barcodes." },
  { header: "Category *", width: 18, note: "Department, e.g. Grocery. A new name creates the category." },
  { header: "Tax *", width: 14, note: "Standard (VAT 15% + NHIL 2.5% + GETFund 2.5%), Zero rated, or Exempt." },
  { header: "Sold by *", width: 10, note: "each, kg (weighed) or l." },
  { header: "Selling price (GH₵) *", width: 16, numFmt: "#,##0.00", note: "Price the customer pays, tax included. For kg/l items: price per kg or per litre." },
  { header: "Cost price (GH₵)", width: 14, numFmt: "#,##0.00", note: "What you pay the supplier (optional; shows margin in Back office)." },
  { header: "Stock on hand", width: 13, numFmt: "#,##0.###", note: "Optional. The till sets stock to this count (records the difference)." },
  { header: "Minimum age", width: 11, note: "Optional, e.g. 18 for alcohol. Leave empty for none." },
  { header: "Receipt name", width: 22, note: "Optional short name for receipts (up to 24 characters)." },
  { header: "Returnable", width: 11, note: "Yes or No. Default Yes." },
  { header: "Active", width: 9, note: "Yes = on sale. No = hidden from the till. Default Yes." },
];

export const TEMPLATE_EXAMPLES: (string | number | null)[][] = [
  ["RICE-5KG", "Jasmine Rice 5kg", "6001234567899", "Grocery", "Standard", "each", 95, 78, 40, null, "Jasmine Rice 5kg", "Yes", "Yes"],
  ["TOMATO", "Tomatoes (loose)", "4664", "Produce", "Zero rated", "kg", 18.5, 12, null, null, "Tomatoes /kg", "Yes", "Yes"],
];

const LISTS = { A: ["Standard", "Zero rated", "Exempt"], B: ["each", "kg", "l"], C: ["Yes", "No"] };

/** Texts are written as inline strings: one rich-text run each. */
const inline = (text: string): ExcelJS.CellRichTextValue => ({ richText: [{ text }] });
const cellValue = (v: string | number | null) => (typeof v === "string" ? inline(v) : v);

function howToUse(wb: ExcelJS.stream.xlsx.WorkbookWriter) {
  const ws = wb.addWorksheet("How to use", { views: [{ showGridLines: false }] });
  ws.getColumn(1).width = 4;
  ws.getColumn(2).width = 100;
  for (const [row, style, text] of HOW_TO_USE) {
    const cell = ws.getCell(row, 2);
    cell.value = inline(text);
    cell.font = FONTS[style];
    cell.alignment = { wrapText: true, vertical: "top" };
  }
}

// The library writes range validations and the selected tab, but its typings omit them.
type RangeValidations = { dataValidations: { add(range: string, rule: ExcelJS.DataValidation): void } };
type SelectedView = Partial<ExcelJS.WorksheetView> & { tabSelected: boolean };

function products(wb: ExcelJS.stream.xlsx.WorkbookWriter) {
  const view: SelectedView = { state: "frozen", xSplit: 2, ySplit: 1, topLeftCell: "C2", activeCell: "C2", tabSelected: true };
  const ws = wb.addWorksheet("Products", { views: [view] });
  const validations = (ws as unknown as RangeValidations).dataValidations;
  const header = ws.getRow(1);
  header.height = 32;
  TEMPLATE_COLUMNS.forEach((column, i) => {
    ws.getColumn(i + 1).width = column.width;
    const cell = header.getCell(i + 1);
    cell.value = inline(column.header);
    cell.font = { bold: true, size: 10, color: { argb: "FFFFFFFF" } };
    cell.fill = { type: "pattern", pattern: "solid", fgColor: { argb: DARK_BLUE } };
    cell.alignment = { wrapText: true, vertical: "middle" };
    cell.note = { texts: [{ text: column.note }] };
  });
  for (let r = 2; r <= LAST_ROW; r++) {
    const example = TEMPLATE_EXAMPLES[r - 2];
    // The streaming writer leaves out a row without values unless it has a height of its own.
    if (!example) ws.getRow(r).height = DEFAULT_ROW_HEIGHT;
    TEMPLATE_COLUMNS.forEach((column, i) => {
      const cell = ws.getCell(r, i + 1);
      const value = example?.[i] ?? null;
      if (value !== null) cell.value = cellValue(value);
      cell.font = example ? { size: 10, italic: true, color: { argb: EXAMPLE_BLUE } } : { size: 10 };
      cell.border = { bottom: { style: "thin", color: { argb: LIGHT_BLUE } } };
      if (column.numFmt) cell.numFmt = column.numFmt;
    });
  }
  ws.autoFilter = `A1:M${LAST_ROW}`;
  const list = (range: string, source: string, error: string) =>
    validations.add(range, {
      type: "list",
      allowBlank: true,
      formulae: [source],
      showErrorMessage: true,
      errorStyle: "stop",
      errorTitle: "Choose from the list",
      error,
    });
  list(`E2:E${LAST_ROW}`, "Lists!$A$1:$A$3", "Tax must be Standard, Zero rated or Exempt.");
  list(`F2:F${LAST_ROW}`, "Lists!$B$1:$B$3", "Sold by must be each, kg or l.");
  list(`L2:L${LAST_ROW}`, "Lists!$C$1:$C$2", "Yes or No.");
  list(`M2:M${LAST_ROW}`, "Lists!$C$1:$C$2", "Yes or No.");
  validations.add(`G2:H${LAST_ROW}`, {
    type: "decimal",
    operator: "greaterThanOrEqual",
    allowBlank: true,
    formulae: [0],
    showErrorMessage: true,
    errorStyle: "stop",
    error: "Enter a price of 0 or more, numbers only (no GH₵ sign).",
  });
  validations.add(`J2:J${LAST_ROW}`, {
    type: "whole",
    operator: "between",
    allowBlank: true,
    formulae: [0, 25],
    showErrorMessage: true,
    errorStyle: "stop",
    error: "Minimum age: a whole number 0–25, or empty.",
  });
}

function lists(wb: ExcelJS.stream.xlsx.WorkbookWriter) {
  const ws = wb.addWorksheet("Lists", { state: "hidden" });
  for (const [column, values] of Object.entries(LISTS)) {
    values.forEach((v, i) => (ws.getCell(`${column}${i + 1}`).value = inline(v)));
  }
}

/** The template workbook's bytes. */
export async function buildImportTemplate(): Promise<Uint8Array> {
  // The streaming writer is the library's one that writes texts inline instead of shared.
  const out = new PassThrough();
  const chunks: Buffer[] = [];
  out.on("data", (c: Buffer) => chunks.push(c));
  const wb = new ExcelJS.stream.xlsx.WorkbookWriter({ stream: out, useSharedStrings: false, useStyles: true });
  wb.creator = AUTHOR;
  wb.created = FIXED_DATE;
  wb.modified = FIXED_DATE;
  wb.views = [{ x: 0, y: 0, width: 20000, height: 12000, firstSheet: 0, activeTab: 1, visibility: "visible" }];
  howToUse(wb);
  products(wb);
  lists(wb);
  await wb.commit();

  // The library names every note's author "Author"; the notes are the lane's own.
  const zip = await JSZip.loadAsync(Buffer.concat(chunks));
  for (const name of Object.keys(zip.files)) {
    if (/^xl\/comments\d*\.xml$/.test(name)) {
      const xml = await zip.file(name)!.async("string");
      zip.file(name, xml.replace("<author>Author</author>", `<author>${AUTHOR}</author>`));
    }
  }
  for (const file of Object.values(zip.files)) file.date = FIXED_DATE;
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}
