import { expect, test } from "vitest";
import { importButtonText, importedText } from "./ImportPanel";
import { codeText, marginText } from "./ProductsPanel";

test.each([
  [{ code: "00012345678905", kind: "upc_a" as const }, "012345678905"],
  [{ code: "00000096385074", kind: "ean8" as const }, "96385074"],
  [{ code: "05000112637922", kind: "ean13" as const }, "5000112637922"],
  [{ code: "4011", kind: "plu" as const }, "4011"],
  [{ code: "10012345678902", kind: "gtin14" as const }, "10012345678902"],
  [{ code: "INT-77", kind: "internal" as const }, "INT-77"],
])("code %j is shown as %j", (code, text) => expect(codeText(code)).toBe(text));

test.each([
  [1000, 750, "25%"],
  [1000, 1200, "-20%"],
  [300, 199, "34%"],
  [0, 100, "—"],
  [1000, null, "—"],
  [null, 100, "—"],
])("margin of price %s and cost %s is %j", (price, cost, text) => expect(marginText(price, cost)).toBe(text));

test.each([
  [false, 0, "Nothing to import"],
  [false, 1, "Import 1 product"],
  [false, 2, "Import 2 products"],
  [true, 2, "Importing…"],
])("import button (busy %s, %s products) reads %j", (busy, n, text) => expect(importButtonText(busy, n)).toBe(text));

test("the result line names the skipped rows only when there are some", () => {
  expect(importedText({ create: 3, update: 1, unchanged: 0, errors: 2 })).toBe("Imported: 3 new, 1 updated, 2 skipped. The till uses the new prices now.");
  expect(importedText({ create: 0, update: 1, unchanged: 5, errors: 0 })).toBe("Imported: 0 new, 1 updated. The till uses the new prices now.");
});
