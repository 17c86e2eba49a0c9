import { describe, expect, test } from "vitest";
import { GS } from "../barcode/gs1";
import type { CodeEntry, CodeTable, VariableMeasureRule } from "../catalog/catalogTypes";
import { interpretInput, type ScanSource } from "./interpretInput";
import type { ScanIntent } from "./scanIntent";

const each = (productId: string, packQtyMilli = 1000): CodeEntry => ({ productId, packQtyMilli, isWeighed: false, sellUnit: "each" });
const perKg = (productId: string): CodeEntry => ({ productId, packQtyMilli: 1000, isWeighed: true, sellUnit: "kg" });

const rule = (prefix: string, valueKind: VariableMeasureRule["valueKind"], valueDecimals: number, priority = 0): VariableMeasureRule => ({
  prefix,
  totalLength: 13,
  itemStart: 2,
  itemLen: 5,
  valueStart: 7,
  valueLen: 5,
  valueKind,
  valueDecimals,
  priority,
});

function codeTable(entries: Record<string, CodeEntry>, rules: VariableMeasureRule[]): CodeTable {
  return { findByCode: (code) => entries[code] ?? null, variableRules: () => rules };
}

const DEMO_RULES = [rule("21", "weight_g", 3), rule("22", "price", 2)];
const codes = codeTable(
  {
    "06031000000107": each("water"),
    "00065100004327": each("upc-a"),
    "00000001234565": each("ean-8"),
    "06031001370117": perKg("chicken-pack"),
    "345": each("plu-345"),
    "123": each("deli"),
    "20501": perKg("chicken"),
    CASE6: each("water", 6000),
  },
  DEMO_RULES,
);

const run = (text: string, source: ScanSource = "scan", table = codes) => interpretInput(text, source, table, { minorDigits: 2 });
const item = (productId: string, code: string, entry: string, qtyMilli: number, extra = {}): ScanIntent =>
  ({ kind: "item", productId, code, entry, qtyMilli, ...extra }) as ScanIntent;

describe("quantity prefix", () => {
  test.each<[string, string, ScanSource, ScanIntent]>([
    ["3 times a GTIN", "3*6031000000107", "scan", item("water", "06031000000107", "scan", 3000)],
    ["blanks around an x", " 3 x 6031000000107\n", "scan", item("water", "06031000000107", "scan", 3000)],
    ["a case code twice", "2*CASE6", "keypad", item("water", "CASE6", "manual", 12000)],
    ["capital X and a PLU", "12X345", "keypad", item("plu-345", "345", "plu", 12000)],
    ["zero", "0*123", "keypad", { kind: "invalid_entry", reason: "quantity 0 out of range" }],
    ["leading zeros dropped from the number", "000*123", "keypad", { kind: "invalid_entry", reason: "quantity 0 out of range" }],
    ["leading zeros in range", "007*345", "keypad", item("plu-345", "345", "plu", 7000)],
    ["100", "100*123", "keypad", { kind: "invalid_entry", reason: "quantity 100 out of range" }],
    ["four digits are no prefix", "1000*123", "keypad", { kind: "unknown_code", code: "1000*123" }],
    ["a line break inside the code is no prefix", "3*AB\nC", "keypad", { kind: "unknown_code", code: "3*AB\nC" }],
  ])("%s", (_title, text, source, expected) => {
    expect(run(text, source)).toEqual(expected);
  });

  test("a lower limit from the options", () => {
    expect(interpretInput("7*345", "keypad", codes, { minorDigits: 2, maxMultiplier: 5 })).toEqual({
      kind: "invalid_entry",
      reason: "quantity 7 out of range",
    });
  });
});

describe("GTINs, UPC-E and PLUs", () => {
  test.each<[string, string, ScanSource, ScanIntent]>([
    ["UPC-E that is no EAN-8 is expanded", "06543217", "scan", item("upc-a", "00065100004327", "scan", 1000)],
    ["a valid EAN-8 stays one", "01234565", "scan", item("ean-8", "00000001234565", "scan", 1000)],
    ["UPC-E whose expansion fails the check", "06543218", "scan", { kind: "bad_check_digit", code: "06543218" }],
    ["wrong check digit", "6031000000108", "scan", { kind: "bad_check_digit", code: "6031000000108" }],
    ["wrong check digit on a label prefix", "2100123012344", "scan", { kind: "bad_check_digit", code: "2100123012344" }],
    ["typed 13 digits are manual", "6031000000107", "keypad", item("water", "06031000000107", "manual", 1000)],
    ["AIM identifier removed", "]E06031000000107", "scan", item("water", "06031000000107", "scan", 1000)],
    ["unknown GTIN answers its key", "4006381333931", "scan", { kind: "unknown_code", code: "04006381333931" }],
    ["typed weighed PLU", "20501", "keypad", { kind: "needs_weight", productId: "chicken", code: "20501", entry: "plu", multiplier: 1 }],
    ["01 and 14 digits alone is no GS1 string", "0106031000000107", "scan", { kind: "unknown_code", code: "0106031000000107" }],
    ["codes are looked up exactly", "case6", "keypad", { kind: "unknown_code", code: "case6" }],
    ["ten digits are looked up as they are", "1234567890", "keypad", { kind: "unknown_code", code: "1234567890" }],
    ["empty text", "  ", "keypad", { kind: "unknown_code", code: "" }],
  ])("%s", (_title, text, source, expected) => {
    expect(run(text, source)).toEqual(expected);
  });

  // 01234565 is a valid EAN-8 and a valid UPC-E (of 012345000065) at once.
  test.each<[string, Record<string, CodeEntry>, ScanIntent]>([
    ["both catalogued: the EAN-8 wins", { "00000001234565": each("ean-8"), "00012345000065": each("upc") }, item("ean-8", "00000001234565", "scan", 1000)],
    ["only the UPC-A catalogued: found through the expansion", { "00012345000065": each("upc") }, item("upc", "00012345000065", "scan", 1000)],
    ["neither: unknown under the EAN-8 key", {}, { kind: "unknown_code", code: "00000001234565" }],
  ])("EAN-8 and UPC-E at once, %s", (_title, entries, expected) => {
    expect(run("01234565", "scan", codeTable(entries, []))).toEqual(expected);
  });
});

describe("variable-measure labels", () => {
  test.each<[string, string, ScanIntent]>([
    ["weight label", "2100123012343", item("deli", "2100123012343", "scan", 1234, { weightG: 1234 })],
    ["price label", "2200123004994", item("deli", "2200123004994", "scan", 1000, { priceMinor: 499 })],
    ["weight label with a multiplier", "2*2100123012343", { kind: "invalid_entry", reason: "cannot multiply a weighed label" }],
    ["price label with a multiplier", "2*2200123004994", { kind: "invalid_entry", reason: "cannot multiply a weighed label" }],
    ["unknown item answers the whole label", "2199999012342", { kind: "unknown_code", code: "2199999012342" }],
    ["unknown item with a multiplier is not refused", "3*2199999012342", { kind: "unknown_code", code: "2199999012342" }],
    ["a weight of 0 is refused", "2100123000005", { kind: "invalid_entry", reason: "quantity 0 out of range" }],
    ["a price of 0.00 is refused like a weight of 0", "2200123000002", { kind: "invalid_entry", reason: "price out of range" }],
    ["a price of 0.01 sells", "2200123000019", item("deli", "2200123000019", "scan", 1000, { priceMinor: 1 })],
  ])("%s", (_title, text, expected) => {
    expect(run(text, "scan")).toEqual(expected);
  });

  test.each<[string, VariableMeasureRule[], ScanIntent]>([
    ["higher priority wins over a longer prefix", [rule("21", "weight_g", 3, 0), rule("2", "count", 0, 1)], item("deli", "2100123012343", "scan", 1234000)],
    ["equal priority: the longer prefix", [rule("2", "count", 0), rule("21", "weight_g", 3)], item("deli", "2100123012343", "scan", 1234, { weightG: 1234 })],
    ["equal prefix and priority: the first rule", [rule("21", "price", 2), rule("21", "weight_g", 3)], item("deli", "2100123012343", "scan", 1000, { priceMinor: 1234 })],
    ["price with fewer decimals than the currency", [rule("21", "price", 0)], item("deli", "2100123012343", "scan", 1000, { priceMinor: 123400 })],
  ])("%s", (_title, rules, expected) => {
    expect(run("2100123012343", "scan", codeTable({ "123": each("deli") }, rules))).toEqual(expected);
  });

  // A 14-digit label whose value is all of it, to reach beyond 2^53 once scaled.
  const whole = (valueKind: VariableMeasureRule["valueKind"]): VariableMeasureRule => ({
    ...rule("9", valueKind, 0),
    totalLength: 14,
    itemStart: 0,
    itemLen: 1,
    valueStart: 0,
    valueLen: 14,
  });
  test.each<[string, string, VariableMeasureRule, ScanIntent]>([
    ["a count of 0 is refused", "2100123000005", rule("21", "count", 0), { kind: "invalid_entry", reason: "quantity 0 out of range" }],
    ["a weight beyond 2^53 is refused", "99999999999997", whole("weight_g"), { kind: "invalid_entry", reason: "quantity 99999999999997 out of range" }],
    ["a count beyond 2^53 is refused", "99999999999997", whole("count"), { kind: "invalid_entry", reason: "quantity 99999999999997 out of range" }],
    ["a price beyond 2^53 is refused", "99999999999997", whole("price"), { kind: "invalid_entry", reason: "price out of range" }],
  ])("%s", (_title, code, only, expected) => {
    expect(run(code, "scan", codeTable({ "123": each("deli"), "9": each("nine") }, [only]))).toEqual(expected);
  });
});

describe("GS1 element strings", () => {
  const WEIGHED = "06031001370117";
  test.each<[string, string, ScanSource, ScanIntent]>([
    ["net weight sets the quantity, multiplier ignored", `5*${GS}01${WEIGHED}3103000750`, "scan", item("chicken-pack", WEIGHED, "scan", 750, { weightG: 750 })],
    ["weighed product without weight or price", `2*${GS}01${WEIGHED}17260131`, "scan", { kind: "needs_weight", productId: "chicken-pack", code: WEIGHED, entry: "scan", multiplier: 2 }],
    ["price, expiry and batch carried", `${GS}01${WEIGHED}39221299${GS}17260200${GS}10LOT7`, "scan", item("chicken-pack", WEIGHED, "scan", 1000, { priceMinor: 1299, expiry: "2026-02-28", batch: "LOT7" })],
    ["typed GS1 is a scan; an empty batch is left out", `2*010603100000010710${GS}`, "keypad", item("water", "06031000000107", "scan", 2000)],
    ["unknown GTIN", `${GS}0104006381333931`, "scan", { kind: "unknown_code", code: "04006381333931" }],
    ["unknown AI", `${GS}01${WEIGHED}99X`, "scan", { kind: "invalid_entry", reason: "unreadable GS1 code" }],
    ["no GTIN", `${GS}10ABC`, "scan", { kind: "invalid_entry", reason: "unreadable GS1 code" }],
    ["a net weight of 0", `${GS}01${WEIGHED}3103000000`, "scan", { kind: "invalid_entry", reason: "quantity 0 out of range" }],
    ["a price of 0.00", `${GS}01${WEIGHED}39220000`, "scan", { kind: "invalid_entry", reason: "price out of range" }],
    ["a price of 0 without decimals, with a weight", `${GS}01${WEIGHED}310300075039200`, "scan", { kind: "invalid_entry", reason: "price out of range" }],
    ["a price of 0.01", `${GS}01${WEIGHED}39220001`, "scan", item("chicken-pack", WEIGHED, "scan", 1000, { priceMinor: 1 })],
    ["an expiry that is no date", `${GS}01${WEIGHED}17261345`, "scan", { kind: "invalid_entry", reason: "unreadable GS1 code" }],
    ["AIM identifier before GS1", "]C1010603100000010717260131", "scan", item("water", "06031000000107", "scan", 1000, { expiry: "2026-01-31" })],
  ])("%s", (_title, text, source, expected) => {
    expect(run(text, source)).toEqual(expected);
  });
});
