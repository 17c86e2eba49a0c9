import { describe, expect, test } from "vitest";
import { allocateLargestRemainder, applyPpm, divRound, extendQty, roundCash, scaleByPowerOfTen, type RoundingMode } from "./money";

describe("divRound", () => {
  test.each<[string, number, number, RoundingMode, number]>([
    ["half_up 7/2", 7, 2, "half_up", 4],
    ["half_up -7/2", -7, 2, "half_up", -4],
    ["half_up 7/-2", 7, -2, "half_up", -4],
    ["half_up -0.4", -4, 10, "half_up", 0],
    ["down 2.5", 5, 2, "down", 2],
    ["down -2.5", -5, 2, "down", -2],
    ["down -1/3", -1, 3, "down", 0],
    ["up 1/3", 1, 3, "up", 1],
    ["up -1/3", -1, 3, "up", -1],
    ["up -0.4", -4, 10, "up", -1],
    ["half_even 5/2", 5, 2, "half_even", 2],
    ["half_even 7/2", 7, 2, "half_even", 4],
    ["half_even -5/2", -5, 2, "half_even", -2],
    ["half_even 3.5", 35, 10, "half_even", 4],
    ["half_even -0.4", -4, 10, "half_even", 0],
    ["unknown mode truncates", 7, 2, "sideways" as RoundingMode, 3],
  ])("%s", (_title, a, b, mode, expected) => {
    expect(divRound(a, b, mode)).toBe(expected);
  });

  test.each<[string, number, number, RoundingMode]>([
    ["down of a small negative", -1, 3, "down"],
    ["half_up of a small negative", -1, 3, "half_up"],
    ["half_even of a small negative", -1, 3, "half_even"],
    ["zero over a negative", 0, -5, "up"],
  ])("%s is a plain 0, never -0", (_title, a, b, mode) => {
    expect(Object.is(divRound(a, b, mode), 0)).toBe(true);
  });

  test("a zero divisor throws", () => {
    expect(() => divRound(1, 0)).toThrow("division by zero");
  });
});

describe("rates and quantities", () => {
  test.each([
    ["999 at 5% rounds 49.95 up", () => applyPpm(999, 50_000), 50],
    ["1.234 units at 2500", () => extendQty(1234, 2500), 3085],
    ["1.5 units at 333 rounds 499.5 up", () => extendQty(1500, 333), 500],
    ["-1.5 units at 333 keeps the sign", () => extendQty(-1500, 333), -500],
    ["price of 12995 with one decimal too many", () => scaleByPowerOfTen(12995, -1), 1300],
    ["weight in kg with 3 decimals to grams", () => scaleByPowerOfTen(1234, 0), 1234],
  ])("%s", (_title, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe("allocateLargestRemainder", () => {
  test.each<[string, number, number[], number[]]>([
    ["1003 over two halves", 1003, [50, 50], [502, 501]],
    ["100 over thirds", 100, [1, 1, 1], [34, 33, 33]],
    ["-100 over thirds", -100, [1, 1, 1], [-34, -33, -33]],
    ["all weights zero: first takes all", 5, [0, 0], [5, 0]],
    ["negative weight counts as zero", 7, [-1, 2], [0, 7]],
    ["equal fractions keep index order", 1, [1, 1], [1, 0]],
    ["double fractions decide, not exact ones", 2, [4, 1, 1], [1, 1, 0]],
    ["nothing to share", 0, [3, 4], [0, 0]],
    ["no weights", 10, [], []],
  ])("%s", (_title, total, weights, expected) => {
    const parts = allocateLargestRemainder(total, weights);
    expect(parts).toEqual(expected);
    expect(parts.every((p) => !Object.is(p, -0))).toBe(true);
  });
});

describe("roundCash", () => {
  test.each<[string, number, number, RoundingMode, number]>([
    ["1234 to 5", 1234, 5, "half_up", 1235],
    ["1232 to 5", 1232, 5, "half_up", 1230],
    ["-1233 to 5", -1233, 5, "half_up", -1235],
    ["-1232 to 5 down", -1232, 5, "down", -1230],
    ["-1231 to 5 up", -1231, 5, "up", -1235],
    ["1225 to 50 half_even", 1225, 50, "half_even", 1200],
    ["-2 to 5 is 0, not -0", -2, 5, "half_up", 0],
    ["unit 1 leaves it", 1233, 1, "half_up", 1233],
    ["unit 0 leaves it", -7, 0, "up", -7],
  ])("%s", (_title, amount, unit, mode, expected) => {
    expect(Object.is(roundCash(amount, unit, mode), expected)).toBe(true);
  });
});
