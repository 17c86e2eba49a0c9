import { describe, expect, test } from "vitest";
import type { TypedRead } from "../core/pricing/typedAmounts";
import { importColumns, normaliseHeader, parseYesNo, readMoneyCell, sellUnitOf, taxClassOf } from "./importCells";
import { normaliseCode } from "./normaliseCode";

describe("headers", () => {
  test("the template's headers lose their asterisks and currency", () => {
    expect(normaliseHeader("Selling price (GH₵) *")).toBe("selling price");
    expect(normaliseHeader("  Cost   price (GHS)")).toBe("cost price");
  });

  test.each([
    ["other programs' names", ["Item code", "Description", "Retail price"], { sku: 0, name: 1, price: 2 }],
    ["a price header only needs its beginning", ["SKU", "Name", "Price per kg (GHS)", "Qty on hand"], { sku: 0, name: 1, price: 2 }],
    ["the first matching column wins", ["Code", "SKU", "Name", "Price", "Cost price", "Stock"], { sku: 0, name: 2, price: 3, cost: 4, stock: 5 }],
  ])("%s", (_, header, columns) => {
    expect(importColumns(header)).toEqual(columns);
  });
});

describe("cells", () => {
  // Read as the product form reads a typed price, and with a decimal comma: nothing is rounded.
  test.each<[string, TypedRead | null]>([
    ["GH₵ 1,299.90", { ok: true, value: 129990 }],
    ["18.5", { ok: true, value: 1850 }],
    ["1,234", { ok: true, value: 123400 }],
    ["0", { ok: true, value: 0 }],
    ["n/a", null],
    ["", null],
    ["1.005", { ok: false, reason: "too_many_decimals" }],
    ["12.006031000137117", { ok: false, reason: "too_many_decimals" }],
    ["12,50", { ok: true, value: 1250 }],
    ["12,5", { ok: true, value: 1250 }],
    [" GH₵ 0,75 ", { ok: true, value: 75 }],
    ["0,500", { ok: false, reason: "unreadable" }],
    ["1,234,5", { ok: false, reason: "unreadable" }],
    ["12,50,1", { ok: false, reason: "unreadable" }],
    ["-12,50", { ok: false, reason: "negative" }],
    ["-3", { ok: false, reason: "negative" }],
    ["-0.00", { ok: false, reason: "unreadable" }],
    ["1.234,56", { ok: false, reason: "unreadable" }],
    ["1000000.01", { ok: false, reason: "too_large" }],
  ])("readMoneyCell(%j)", (text, read) => {
    expect(readMoneyCell(text)).toEqual(read);
  });

  test.each([
    ["", "fallback"],
    ["Yes", true],
    ["y", true],
    ["TRUE", true],
    ["1", true],
    ["No", false],
    ["0", false],
    ["maybe", null],
  ])("parseYesNo(%j)", (text, value) => {
    expect(parseYesNo(text, "fallback")).toBe(value);
  });

  test.each([
    ["Standard", "tc-std"],
    ["15%", "tc-std"],
    ["VAT", "tc-std"],
    ["Zero rated", "tc-zero"],
    ["EXEMPT", "tc-exempt"],
    ["Reduced", undefined],
  ])("tax %j", (text, id) => {
    expect(taxClassOf(text)).toBe(id);
  });

  test.each([
    ["KGS", "kg"],
    ["Litres", "l"],
    ["pcs", "each"],
    ["units", undefined],
    ["g", undefined],
  ])("sold by %j", (text, unit) => {
    expect(sellUnitOf(text)).toBe(unit);
  });
});

describe("normaliseCode", () => {
  test.each([
    [" 4011 ", { code: "4011", kind: "plu" }],
    ["20501", { code: "20501", kind: "plu" }],
    ["96385074", { code: "00000096385074", kind: "ean8" }],
    ["036000291452", { code: "00036000291452", kind: "upc_a" }],
    ["6001234567899", { code: "06001234567899", kind: "ean13" }],
    ["10614141000415", { code: "10614141000415", kind: "gtin14" }],
    ["6001234567890", { error: "6001234567890: check digit is wrong" }],
    ["ab-12", { code: "AB-12", kind: "internal" }],
    ["123456", { code: "123456", kind: "internal" }],
    ["x", { error: "x: not a barcode, PLU or internal code" }],
    ["AB 12", { error: "AB 12: not a barcode, PLU or internal code" }],
    ["   ", { error: "empty" }],
  ])("%j", (text, result) => {
    expect(normaliseCode(text)).toEqual(result);
  });
});
