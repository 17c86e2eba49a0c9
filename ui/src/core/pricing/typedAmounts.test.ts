import { describe, expect, test } from "vitest";
import { countRule, moneyRule, readCountText, readField, readMoneyText, refuses, type FieldRule, type TypedRead } from "./typedAmounts";

const MAX_SAFE = Number.MAX_SAFE_INTEGER;
const ok = (value: number): TypedRead => ({ ok: true, value });
const no = (reason: string): TypedRead => ({ ok: false, reason } as TypedRead);

describe("money text", () => {
  test.each<[string, string, number, TypedRead]>([
    ["cedis and pesewas", "12.50", 100_000_000, ok(1250)],
    ["one decimal", "12.5", 100_000_000, ok(1250)],
    ["whole cedis", "12", 100_000_000, ok(1200)],
    ["a trailing point", "12.", 100_000_000, ok(1200)],
    ["pesewas only", ".05", 100_000_000, ok(5)],
    ["zero", "0", 100_000_000, ok(0)],
    ["blanks around it", "  12.50\t", 100_000_000, ok(1250)],
    ["the cedi sign", "GH₵ 1,299.90", 100_000_000, ok(129_990)],
    ["thousands commas", "1,000,000.00", 100_000_000, ok(100_000_000)],
    ["exactly the limit", "1000000", 100_000_000, ok(100_000_000)],
    ["one pesewa over the limit", "1000000.01", 100_000_000, no("too_large")],
    ["three decimals", "12.345", 100_000_000, no("too_many_decimals")],
    ["a scan typed after 12.00", "12.006031000137117", 100_000_000, no("too_many_decimals")],
    ["a scan typed over the price", "6031000137117", 100_000_000, no("too_large")],
    ["two points", "1.2.3", 100_000_000, no("unreadable")],
    ["a decimal comma", "12,50", 100_000_000, no("unreadable")],
    ["a comma out of place", "1,2345", 100_000_000, no("unreadable")],
    // A half, or a twentieth, written with a decimal comma: not GH₵500.00 or GH₵50.00.
    ["a first group of a zero", "0,500", 100_000_000, no("unreadable")],
    ["a first group of a zero, pesewas", "0,050", 100_000_000, no("unreadable")],
    ["a first group of two zeros", "00,500", 100_000_000, no("unreadable")],
    ["a first group starting with a zero", "012,500", 100_000_000, no("unreadable")],
    ["a thousand and a half", "1,000.50", 100_000_000, ok(100_050)],
    ["a minus sign", "-5", 100_000_000, no("negative")],
    ["letters of a badge", "04C7E1F9", 100_000_000, no("unreadable")],
    ["a blank inside", "1 000", 100_000_000, no("unreadable")],
    ["a point alone", ".", 100_000_000, no("unreadable")],
    ["nothing", "", 100_000_000, no("empty")],
    ["blanks only", "   ", 100_000_000, no("empty")],
    ["the largest exact number", "90071992547409.91", MAX_SAFE, ok(MAX_SAFE)],
    ["one past it, which a double would round", "90071992547409.92", MAX_SAFE, no("too_large")],
    ["far past it", "99999999999999999999999", MAX_SAFE, no("too_large")],
  ])("%s: %j", (_title, text, limit, expected) => {
    expect(readMoneyText(text, limit)).toEqual(expected);
  });
});

describe("count text", () => {
  test.each<[string, string, number, { places?: number; signed?: boolean }, TypedRead]>([
    ["pieces", "40", 9_999, {}, ok(40)],
    ["blanks around it", " 7 ", 9_999, {}, ok(7)],
    ["the limit", "9999", 9_999, {}, ok(9_999)],
    ["a fifth digit", "10000", 9_999, {}, no("too_large")],
    ["a fraction of a piece", "2.5", 9_999, {}, no("too_many_decimals")],
    ["a scanned product", "6031000000107", 9_999, {}, no("too_large")],
    ["nothing", "", 9_999, {}, no("empty")],
    ["a negative count", "-3", 9_999, {}, no("negative")],
    // A count is never grouped: "1,500" may be one and a half.
    ["a thousands comma", "1,500", 9_999, {}, no("unreadable")],
    ["a kilogram and a half with a decimal comma", "1,500", 100_000_000, { places: 3, signed: true }, no("unreadable")],
    ["milli-units", "1.25", 100_000_000, { places: 3 }, ok(1_250)],
    ["a negative stock correction", "-2", 100_000_000, { places: 3, signed: true }, ok(-2_000)],
    ["minus zero is zero", "-0", 100_000_000, { places: 3, signed: true }, ok(0)],
    ["four decimals of a kilogram", "0.2505", 100_000_000, { places: 3 }, no("too_many_decimals")],
    ["a negative beyond the limit", "-100000.001", 100_000_000, { places: 3, signed: true }, no("too_large")],
    ["the largest exact number", String(MAX_SAFE), MAX_SAFE, {}, ok(MAX_SAFE)],
    ["one past it", "9007199254740992", MAX_SAFE, {}, no("too_large")],
  ])("%s: %j", (_title, text, limit, shape, expected) => {
    expect(readCountText(text, limit, shape)).toEqual(expected);
  });
});

describe("a field reads its text by its rule, as typed", () => {
  const MONEY: FieldRule = { money: true, limit: 100_000_000 };
  const PIECES: FieldRule = { limit: 9_999 };
  const STOCK: FieldRule = { limit: 100_000_000, places: 3, signed: true };
  test.each<[string, FieldRule, string, TypedRead, boolean]>([
    ["paid in with a decimal comma", MONEY, "5,50", no("unreadable"), true],
    ["paid in", MONEY, "5.50", ok(550), false],
    ["a note count with a point", PIECES, "2.5", no("too_many_decimals"), true],
    ["a negative note count", PIECES, "-5", no("negative"), true],
    ["a count still being typed", PIECES, "2.", ok(2), false],
    ["a negative stock count", STOCK, "-5", ok(-5_000), false],
    ["an emptied field, for its owner to judge", MONEY, "", no("empty"), false],
  ])("%s: %j", (_title, rule, text, read, refused) => {
    expect(readField(rule, text)).toEqual(read);
    expect(refuses(read)).toBe(refused);
  });
});

test("the rules say what a field takes", () => {
  const fmt = (minor: number) => `GH₵${(minor / 100).toFixed(2)}`;
  expect(moneyRule("a price", 1250, fmt)).toBe("Enter a price up to GH₵12.50 with at most two decimals.");
  expect(countRule("the pieces", 9_999)).toBe("Enter the pieces as a whole number up to 9,999.");
  expect(countRule("a quantity", 100_000_000, 3)).toBe("Enter a quantity up to 100,000 with at most three decimals.");
});
