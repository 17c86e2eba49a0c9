import { describe, expect, test } from "vitest";
import { CEDI_DENOMINATIONS, countTotal, type DenominationCount } from "./denominations";

describe("countTotal", () => {
  test.each([
    { title: "notes and coins", count: { "5000": 4, "1000": 10, "100": 20 }, total: 32000 },
    { title: "nothing counted", count: {}, total: 0 },
    { title: "a negative count is no pieces", count: { "2000": -3, "1": 5 }, total: 5 },
    { title: "part pieces are cut off", count: { "1000": 2.7 }, total: 2000 },
    { title: "an unreadable count is no pieces", count: { "500": Number.NaN, "50": 1 }, total: 50 },
    { title: "an endless count is no pieces", count: { "500": Number.POSITIVE_INFINITY, "50": 1 }, total: 50 },
    { title: "a key that is no whole value counts nothing", count: { abc: 3, "": 2, "0.5": 4, "-100": 1, "20": 1 }, total: 20 },
  ] as { title: string; count: DenominationCount; total: number }[])("$title", ({ count, total }) => {
    expect(countTotal(count)).toBe(total);
  });
});

test("the denominations run from the 200-cedi note to the pesewa, the 2-cedi piece a note", () => {
  expect(CEDI_DENOMINATIONS.map((d) => d.minor)).toEqual([20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 1]);
  expect(CEDI_DENOMINATIONS.filter((d) => d.kind === "note").map((d) => d.label).at(-1)).toBe("GH₵2");
  expect(CEDI_DENOMINATIONS.find((d) => d.minor === 100)).toEqual({ minor: 100, label: "GH₵1", kind: "coin" });
  expect(CEDI_DENOMINATIONS.at(-1)!.label).toBe("1p");
  expect(CEDI_DENOMINATIONS.map((d) => `${d.label} ${d.kind}`)).toEqual([
    "GH₵200 note",
    "GH₵100 note",
    "GH₵50 note",
    "GH₵20 note",
    "GH₵10 note",
    "GH₵5 note",
    "GH₵2 note",
    "GH₵1 coin",
    "50p coin",
    "20p coin",
    "10p coin",
    "5p coin",
    "1p coin",
  ]);
});
