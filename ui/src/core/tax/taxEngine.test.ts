import { describe, expect, test } from "vitest";
import { EXAMPLE_SALES_TAX, GHANA_2025, GHANA_2026 } from "./presets";
import { computeTax, orderTaxComponents, taxOnAmount } from "./taxEngine";
import type { TaxClassSpec, TaxProfile } from "./taxProfile";

const lines = (...items: Array<[string, number]>) => items.map(([taxClass, amount], i) => ({ lineId: `l${i + 1}`, taxClass, amount }));
const parts = (components: Array<{ code: string; amount: number }>) => components.map((c) => c.amount);

describe("Ghana 2026, tax-inclusive with invoice rounding", () => {
  test("two STD lines share the class tax by amount", () => {
    const result = computeTax(lines(["STD", 1000], ["STD", 2000]), GHANA_2026);
    expect(result.summary.map((r) => [r.componentCode, r.amount, r.taxable])).toEqual([
      ["VAT", 375, 2500],
      ["NHIL", 63, 2500],
      ["GETFL", 62, 2500],
    ]);
    expect(result.lines.map((l) => [parts(l.components), l.tax, l.net, l.gross])).toEqual([
      [[125, 21, 21], 167, 833, 1000],
      [[250, 42, 41], 333, 1667, 2000],
    ]);
    expect([result.totalNet, result.totalTax, result.totalGross]).toEqual([2500, 500, 3000]);
  });

  test.each<[string, TaxProfile, number, number, number[]]>([
    ["invoice rounding taxes the class total", GHANA_2026, 2500, 500, [375, 63, 62]],
    ["line rounding adds rounded line taxes", { ...GHANA_2026, rounding: "line" }, 2499, 501, [375, 63, 63]],
  ])("three lines of 1000: %s", (_title, profile, taxable, tax, components) => {
    const result = computeTax(lines(["STD", 1000], ["STD", 1000], ["STD", 1000]), profile);
    expect(result.totalTax).toBe(tax);
    expect(result.summary.map((r) => r.taxable)).toEqual([taxable, taxable, taxable]);
    expect(result.summary.map((r) => r.amount)).toEqual(components);
  });

  test.each([
    ["a sixth of 6000 split 6:1:1", 6000, [750, 125, 125]],
    ["3 holds 1, all VAT", 3, [1, 0, 0]],
    ["1 holds nothing", 1, [0, 0, 0]],
    ["a refund of -1200 extracts with the sign", -1200, [-150, -25, -25]],
  ])("tax held in a price: %s", (_title, amount, components) => {
    const { net, components: got } = taxOnAmount(amount, GHANA_2026.classes.STD as TaxClassSpec, GHANA_2026);
    expect(parts(got)).toEqual(components);
    expect(net).toBe(amount - components.reduce((a, b) => a + b, 0));
  });

  test("zero-rated and exempt classes, in order of first appearance", () => {
    const result = computeTax(lines(["EXEMPT", 700], ["ZERO", 500], ["STD", 1200]), GHANA_2026);
    expect(result.lines[0]).toEqual({ lineId: "l1", net: 700, tax: 0, gross: 700, components: [] });
    expect(result.lines[1]).toEqual({ lineId: "l2", net: 500, tax: 0, gross: 500, components: [{ code: "VAT", amount: 0 }] });
    expect(result.summary.slice(0, 2)).toEqual([
      { taxClass: "EXEMPT", label: "E", treatment: "exempt", componentCode: null, name: "Exempt", ratePpm: 0, taxable: 700, amount: 0 },
      { taxClass: "ZERO", label: "Z", treatment: "zero_rated", componentCode: "VAT", name: "VAT", ratePpm: 0, taxable: 500, amount: 0 },
    ]);
    expect(result.summary.slice(2).map((r) => r.taxClass)).toEqual(["STD", "STD", "STD"]);
  });

  test("an unknown class fails the whole computation", () => {
    expect(() => computeTax(lines(["STD", 100], ["LUX", 100]), GHANA_2026)).toThrow(
      "tax class 'LUX' is not defined in profile GH-2026",
    );
  });
});

describe("other profiles", () => {
  test("compounded VAT on the 2025 levies", () => {
    const ordered = orderTaxComponents(GHANA_2025.classes.STD as TaxClassSpec);
    expect(ordered.map((c) => [c.code, c.eff])).toEqual([
      ["NHIL", 25000],
      ["GETFL", 25000],
      ["COVID", 10000],
      ["VAT", 159000],
    ]);
    const result = computeTax(lines(["STD", 12190]), GHANA_2025);
    expect(parts(result.lines[0]?.components ?? [])).toEqual([250, 250, 100, 1590]);
    expect(result.totalNet).toBe(10000);
  });

  test("tax added on top of the price", () => {
    const result = computeTax(lines(["STD", 1000], ["STD", 999]), EXAMPLE_SALES_TAX);
    expect(result.summary.map((r) => [r.name, r.amount, r.taxable])).toEqual([
      ["State tax", 80, 1999],
      ["City tax", 97, 1999],
    ]);
    expect(result.lines.map((l) => [l.net, l.gross])).toEqual([
      [1000, 1089],
      [999, 1087],
    ]);
  });

  test.each<[string, TaxClassSpec]>([
    [
      "two components compounding on each other",
      { code: "LOOP", label: "L", treatment: "standard", components: [
        { code: "A", name: "A", ratePpm: 1000, compoundOn: ["B"] },
        { code: "B", name: "B", ratePpm: 1000, compoundOn: ["A"] },
      ] },
    ],
    [
      "a base that is not in the class",
      { code: "LOOP", label: "L", treatment: "standard", components: [{ code: "A", name: "A", ratePpm: 1000, compoundOn: ["Z"] }] },
    ],
  ])("%s fails", (_title, spec) => {
    expect(() => orderTaxComponents(spec)).toThrow("tax class LOOP: circular compoundOn");
  });
});
