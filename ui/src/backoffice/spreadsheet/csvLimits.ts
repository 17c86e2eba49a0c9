import { FileTooLarge } from "./tooLarge";
import { sheetLimits } from "./xlsxSheet";

/**
 * The file cap matches what a workbook may unpack to. No spreadsheet program puts more than
 * 32,767 characters in a cell; a longer one is no product data, and building it up character by
 * character would freeze the page. Cells are capped as a workbook's are: 200 MB of one-letter
 * cells would be a hundred million strings.
 */
export const csvLimits = { bytes: 200_000_000, cellCharacters: 32_767 };

const LF = 0x0a;
const CR = 0x0d;
const QUOTE = 0x22;
const COMMA = 0x2c;
const SEMICOLON = 0x3b;

/** Refuses a CSV larger than the cap, from its size alone: nothing of it need be read. */
export function refuseLargeCsv(size: number): void {
  if (size > csvLimits.bytes)
    throw new FileTooLarge(`The file is larger than ${csvLimits.bytes / 1_000_000} MB; it is too large to import.`);
}

/**
 * Refuses, before the bytes are decoded, a CSV too large to import, holding more cells than a
 * workbook may, or holding a cell longer than the cap. It splits fields as the CSV parser does (the same delimiter, quotes and line ends) and
 * counts characters as the UTF-8 decoder makes them, a stray byte being one character.
 * `cellCap` is the workbook's own; a test counts to a small one, as 20,000,000 cells take seconds.
 */
export function refuseOversizedCsv(bytes: Uint8Array, cellCap = sheetLimits.cells): void {
  refuseLargeCsv(bytes.length);
  const start = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  let semicolons = 0;
  let commas = 0;
  for (let i = start; i < bytes.length && bytes[i] !== LF; i++) {
    if (bytes[i] === SEMICOLON) semicolons++;
    else if (bytes[i] === COMMA) commas++;
  }
  const delimiter = semicolons > commas ? SEMICOLON : COMMA;

  let quoted = false;
  let row = 1;
  let length = 0;
  let continuations = 0;
  let cells = 1;
  for (let i = start; i < bytes.length; i++) {
    const b = bytes[i]!;
    if (quoted) {
      if (b === QUOTE) {
        if (bytes[i + 1] !== QUOTE) {
          quoted = false;
          continue;
        }
        i++;
      }
    } else if (b === QUOTE) {
      quoted = true;
      continue;
    } else if (b === delimiter || b === LF || b === CR) {
      if (b !== delimiter) {
        if (b === CR && bytes[i + 1] === LF) i++;
        row++;
      }
      if (++cells > cellCap) throw new FileTooLarge(`The file has more than ${cellCap.toLocaleString("en-GB")} cells; it is too large to import.`);
      length = 0;
      continue;
    }
    // A continuation byte that its lead byte announced adds no character; any other byte starts one.
    if (continuations > 0 && (b & 0xc0) === 0x80) {
      continuations--;
      continue;
    }
    continuations = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    if (++length > csvLimits.cellCharacters)
      throw new FileTooLarge(
        `Row ${row} has a cell longer than ${csvLimits.cellCharacters.toLocaleString("en-GB")} characters; the file cannot be imported.`,
      );
  }
}
