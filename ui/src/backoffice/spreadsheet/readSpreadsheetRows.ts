import { parseCsv } from "./csv";
import { refuseLargeCsv, refuseOversizedCsv } from "./csvLimits";
import type { Rows } from "./rows";
import { readXlsxSheet } from "./xlsxSheet";

const isCsv = (fileName: string) => fileName.toLowerCase().endsWith(".csv");

/** Refuses a picked file that is too large from its name and size alone, before its bytes are read. */
export function refuseLargeFile(fileName: string, size: number): void {
  if (isCsv(fileName)) refuseLargeCsv(size);
}

/** The rows of a picked file, chosen by its name alone: CSV, the old binary .xls (refused), or a workbook. */
export async function readSpreadsheetRows(fileName: string, bytes: Uint8Array): Promise<Rows> {
  if (isCsv(fileName)) {
    refuseOversizedCsv(bytes);
    return parseCsv(new TextDecoder().decode(bytes));
  }
  if (fileName.toLowerCase().endsWith(".xls")) throw new Error("old_xls");
  return (await readXlsxSheet(bytes)).rows;
}
