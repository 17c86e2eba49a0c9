import { columnIndex, numberCellText } from "./cellText";
import type { Rows } from "./rows";
import { decodeXmlEntities, xmlElements, xmlTextRuns } from "./xmlText";
import { FileTooLarge } from "./tooLarge";
import { readZipEntries } from "./zipEntries";

export interface SheetResult {
  sheet: string;
  rows: Rows;
}

// The limits of every spreadsheet program: a reference beyond them is no real cell, and
// honouring it would mean allocating a row list of that size.
export const sheetLimits = { rows: 1_048_576, columns: 16_384, cells: 20_000_000 };

const WORKBOOK = "xl/workbook.xml";
const RELATIONSHIPS = "xl/_rels/workbook.xml.rels";
const SHARED_STRINGS = "xl/sharedStrings.xml";
const SHEET_PART = /^xl\/worksheets\/sheet\d+\.xml$/;
const SIDE_SHEETS = new Set(["how to use", "lists", "instructions"]);

const attribute = (attributes: string, name: string) =>
  new RegExp(`(?:^|\\s)${name}="([^"]*)"`).exec(attributes)?.[1];

function sheetPath(relationships: string, id: string): string {
  for (const [attributes] of xmlElements(relationships, "Relationship")) {
    if (attribute(attributes, "Id") !== id) continue;
    const target = (attribute(attributes, "Target") ?? "").replace(/^\//, "").replace(/^xl\//, "");
    return "xl/" + target;
  }
  return "xl/";
}

function chooseSheet<T extends { name: string }>(sheets: T[]): T | undefined {
  const key = (s: T) => s.name.trim().toLowerCase();
  return sheets.find((s) => key(s) === "products") ?? sheets.find((s) => !SIDE_SHEETS.has(key(s))) ?? sheets[0];
}

function cellText(type: string | undefined, content: string, shared: string[]): string {
  const value = xmlElements(content, "v").next().value?.[1];
  switch (type) {
    case "s":
      return value === undefined ? "" : (shared[Number(value)] ?? "");
    case "inlineStr":
      return xmlTextRuns(content);
    case "str":
    case "e":
      return value === undefined ? "" : decodeXmlEntities(value);
    case "b":
      return value === "1" ? "TRUE" : "FALSE";
    default:
      return value === undefined ? "" : numberCellText(value);
  }
}

function readRows(xml: string, shared: string[]): Rows {
  const rows: Rows = [];
  let next = 0;
  let cells = 0;
  for (const [attributes, content] of xmlElements(xml, "row")) {
    const r = attribute(attributes, "r");
    const index = r === undefined ? next : Number(r) - 1;
    if (!(index >= 0 && index < sheetLimits.rows))
      throw new Error(`Row ${r ?? index + 1} is beyond the last row a spreadsheet can have (${sheetLimits.rows.toLocaleString("en-GB")}).`);
    const row: string[] = [];
    let column = -1;
    for (const [cellAttributes, cellContent] of xmlElements(content, "c")) {
      const ref = /^[A-Z]+[0-9]+$/.exec(attribute(cellAttributes, "r") ?? "")?.[0];
      column = ref === undefined ? column + 1 : columnIndex(ref);
      if (column >= sheetLimits.columns)
        throw new Error(`Cell ${ref} is beyond the last column a spreadsheet can have (XFD).`);
      while (row.length < column) row.push("");
      row[column] = cellText(attribute(cellAttributes, "t"), cellContent, shared).trim();
    }
    cells += row.length;
    if (cells > sheetLimits.cells)
      throw new FileTooLarge(`The sheet has more than ${sheetLimits.cells.toLocaleString("en-GB")} cells; it is too large to import.`);
    while (rows.length < index) rows.push([]);
    rows[index] = row;
    next = Math.max(next, index + 1);
  }
  return rows;
}

/** The product sheet of a workbook (or the best other sheet) as rows of cell texts. */
export async function readXlsxSheet(bytes: Uint8Array): Promise<SheetResult> {
  const parts = await readZipEntries(
    bytes,
    (name) => name === WORKBOOK || name === RELATIONSHIPS || name === SHARED_STRINGS || SHEET_PART.test(name),
  );
  const utf8 = new TextDecoder();
  const text = (name: string) => {
    const part = parts.get(name);
    return part === undefined ? undefined : utf8.decode(part);
  };
  const workbook = text(WORKBOOK);
  if (workbook === undefined) throw new Error("not_xlsx");
  const relationships = text(RELATIONSHIPS) ?? "";

  const sheets = [...xmlElements(workbook, "sheet")].flatMap(([attributes]) => {
    const m = /\sname="([^"]*)"[^<>]*?\sr:id="([^"]*)"/.exec(" " + attributes);
    return m ? [{ name: decodeXmlEntities(m[1]!), path: sheetPath(relationships, m[2]!) }] : [];
  });
  const chosen = chooseSheet(sheets);
  const sheetXml = chosen && text(chosen.path);
  if (!chosen || sheetXml === undefined) throw new Error("no_sheet");

  const shared = [...xmlElements(text(SHARED_STRINGS) ?? "", "si")].map(([, content]) => xmlTextRuns(content));
  return { sheet: chosen.name, rows: readRows(sheetXml, shared) };
}
