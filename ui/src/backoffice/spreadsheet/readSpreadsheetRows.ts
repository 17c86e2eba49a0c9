import { parseCsv } from "./csv";
import type { Rows } from "./rows";
import { readXlsxSheet } from "./xlsxSheet";

/** The rows of a picked file, chosen by its name alone: CSV, the old binary .xls (refused), or a workbook. */
export async function readSpreadsheetRows(fileName: string, bytes: Uint8Array): Promise<Rows> {
  const name = fileName.toLowerCase();
  if (name.endsWith(".csv")) return parseCsv(new TextDecoder().decode(bytes));
  if (name.endsWith(".xls")) throw new Error("old_xls");
  return (await readXlsxSheet(bytes)).rows;
}
