import { describe, expect, test } from "vitest";
import { csvLimits, refuseLargeCsv, refuseOversizedCsv } from "./csvLimits";
import { readSpreadsheetRows } from "./readSpreadsheetRows";
import { FileTooLarge } from "./tooLarge";

const CAP = csvLimits.cellCharacters;
const bytes = (text: string) => new TextEncoder().encode(text);
const refusal = (text: string) => {
  try {
    refuseOversizedCsv(bytes(text));
    return null;
  } catch (e) {
    expect(e).toBeInstanceOf(FileTooLarge);
    return (e as Error).message;
  }
};
const longCellOnRow = (row: number) => `Row ${row} has a cell longer than 32,767 characters; the file cannot be imported.`;

describe("CSV caps, checked on the bytes before they are decoded", () => {
  test.each([
    ["a cell of exactly the cap", `SKU,Name\nA,${"x".repeat(CAP)}`, null],
    ["one character more", `SKU,Name\nA,${"x".repeat(CAP + 1)}`, longCellOnRow(2)],
    ["two-byte characters count once each", `SKU,Name\nA,${"é".repeat(CAP)}`, null],
    ["a doubled quotation mark is one character", `SKU,Name\nA,"${'""'.repeat(CAP)}"`, null],
    ["line ends inside quotes stay in the cell and do not count as rows", `SKU,Name\n"a\nb",${"x".repeat(CAP - 3)}"\n\n"\nB,${"y".repeat(CAP + 1)}`, longCellOnRow(3)],
    ["with ';' as delimiter, commas are part of the cell", `SKU;Name;Price\nA;${",".repeat(CAP + 1)};1`, longCellOnRow(2)],
    ["with ',' as delimiter, semicolons are", `SKU,Name\nA,${";".repeat(CAP + 1)}`, longCellOnRow(2)],
    ["CR alone ends a row", `SKU,Name\rA,b\rC,${"x".repeat(CAP + 1)}`, longCellOnRow(3)],
  ])("%s", (_, text, message) => {
    expect(refusal(text)).toBe(message);
  });

  test("more cells than the cap are refused; as many pass", () => {
    const cells = (n: number) => {
      const out = new Uint8Array(2 * n - 1).fill(0x2c);
      for (let i = 0; i < out.length; i += 2) out[i] = 0x61;
      return out;
    };
    expect(() => refuseOversizedCsv(cells(1_000), 1_000)).not.toThrow();
    expect(() => refuseOversizedCsv(cells(1_001), 1_000)).toThrow(new FileTooLarge("The file has more than 1,000 cells; it is too large to import."));
  });

  test("a file above the size cap is refused from its size alone", () => {
    expect(() => refuseLargeCsv(csvLimits.bytes)).not.toThrow();
    expect(() => refuseLargeCsv(csvLimits.bytes + 1)).toThrow(new FileTooLarge("The file is larger than 200 MB; it is too large to import."));
  });

  test("the reader refuses such a file before parsing it", async () => {
    await expect(readSpreadsheetRows("items.CSV", bytes(`SKU\n${"x".repeat(CAP + 1)}`))).rejects.toThrow(longCellOnRow(2));
    expect(await readSpreadsheetRows("items.csv", bytes("\uFEFFSKU;Name\nA;Rice"))).toEqual([["SKU", "Name"], ["A", "Rice"]]);
  });
});
