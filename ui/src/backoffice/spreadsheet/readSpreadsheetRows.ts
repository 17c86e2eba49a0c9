import { parseCsv } from "./csv";
import { refuseLargeCsv, refuseOversizedCsv } from "./csvLimits";
import type { Rows } from "./rows";
import { readXlsxSheet } from "./xlsxSheet";

const isCsv = (fileName: string) => fileName.toLowerCase().endsWith(".csv");

/** Refuses a picked file that is too large from its name and size alone, before its bytes are read. */
export function refuseLargeFile(fileName: string, size: number): void {
  if (isCsv(fileName)) refuseLargeCsv(size);
}

/**
 * Each cell as a string of its own. A text cut from a decoded file shares the file's storage, and
 * a file with one character past Latin-1 in it (the template's "GH₵") is stored two bytes to a
 * character: every name, code and category the import writes would be built, sent and read at
 * twice its size, and would keep the whole file alive. Read back from JSON, a text holds only its
 * own characters, one byte each where they fit.
 */
const ownTexts = (rows: Rows): Rows => rows.map((row) => row.map((cell) => JSON.parse(JSON.stringify(cell)) as string));

/** The rows of a picked file, chosen by its name alone: CSV, the old binary .xls (refused), or a workbook. */
export async function readSpreadsheetRows(fileName: string, bytes: Uint8Array): Promise<Rows> {
  if (isCsv(fileName)) {
    refuseOversizedCsv(bytes);
    return ownTexts(parseCsv(new TextDecoder().decode(bytes)));
  }
  if (fileName.toLowerCase().endsWith(".xls")) throw new Error("old_xls");
  return ownTexts((await readXlsxSheet(bytes)).rows);
}
