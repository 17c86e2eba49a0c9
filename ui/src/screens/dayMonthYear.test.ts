import { expect, test } from "vitest";
import { dayMonthYearText, parseDayMonthYear } from "./dayMonthYear";

test.each([
  ["2026-12-14", "14/12/2026"],
  ["2026-01-05", "05/01/2026"],
  ["2024-02-29", "29/02/2024"],
])("%s is shown as %s and reads back", (iso, text) => {
  expect(dayMonthYearText(iso)).toBe(text);
  expect(parseDayMonthYear(text)).toBe(iso);
});

test("a month-first date that is no real day-first one is refused, not read the other way round", () => {
  expect(parseDayMonthYear("12/14/2026")).toBeNull();
});
