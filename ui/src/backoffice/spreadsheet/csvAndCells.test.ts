import { describe, expect, test } from "vitest";
import { columnIndex, numberCellText } from "./cellText";
import { parseCsv } from "./csv";
import { decodeXmlEntities } from "./xmlText";

describe("parseCsv", () => {
  test.each([
    ["more ';' than ',' on the first line chooses ';'", "SKU;Name;Price\nA;Rice, 5kg;12,50", [["SKU", "Name", "Price"], ["A", "Rice, 5kg", "12,50"]]],
    ["a tie chooses ','", "a;b,c\n1;2,3", [["a;b", "c"], ["1;2", "3"]]],
    ["a quoted comma and a doubled quotation mark", 'a,"x, ""big"" y"', [["a", 'x, "big" y']]],
    ["a quoted field spans lines", 'a,"one\ntwo"\nb,c', [["a", "one\ntwo"], ["b", "c"]]],
    ["CR LF ends rows", "a,b\r\nc,d\r\n", [["a", "b"], ["c", "d"]]],
    ["CR alone ends rows", "a\rb", [["a"], ["b"]]],
    ["a final line break adds no row", "a,b\n", [["a", "b"]]],
    ["an empty inner line gives one empty field", "a\n\nb", [["a"], [""], ["b"]]],
    ["fields are trimmed, quoted ones too", ' a , " b " ', [["a", "b"]]],
    ["a byte-order mark is dropped", "\uFEFFSKU,Name", [["SKU", "Name"]]],
    ["an empty text has no rows", "", []],
  ])("%s", (_, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("cell texts", () => {
  test.each([
    ["A", 0],
    ["Z", 25],
    ["AA", 26],
    ["AZ", 51],
    ["M12", 12],
    ["XFD1", 16383],
  ])("columnIndex(%s) is %i", (ref, index) => {
    expect(columnIndex(ref)).toBe(index);
  });

  test.each([
    ["a 13-digit barcode stored as a number stays exact", "6001234567899", "6001234567899"],
    ["an integer in exponent form is written out", "6.001234567899E12", "6001234567899"],
    ["an integer beyond 2^53 keeps every digit of the double", "1E+21", "1000000000000000000000"],
    ["binary residue disappears", "18.499999999999996", "18.5"],
    ["a fraction", "12.5", "12.5"],
    ["a tiny value keeps its exponent", "1.5E-7", "1.5e-7"],
    ["not a number stays as written", "abc", "abc"],
  ])("%s", (_, value, text) => {
    expect(numberCellText(value)).toBe(text);
  });

  test("entities: the five names and numeric references; others stay", () => {
    expect(decodeXmlEntities("a &amp; b &lt;&gt;&quot;&apos; &#65;&#x42;&#X43; &nbsp;")).toBe("a & b <>\"' ABC &nbsp;");
    expect(() => decodeXmlEntities("&#x110000;")).toThrow(RangeError);
  });
});
