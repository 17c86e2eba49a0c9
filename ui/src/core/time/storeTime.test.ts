import { describe, expect, test } from "vitest";
import { formatStoreTime, type TimeForm } from "./storeTime";

const at = (h: number, m: number, s = 0) => Date.UTC(2026, 0, 31, h, m, s);

describe("store time in 24-hour form, in Africa/Accra", () => {
  test.each<[string, number, TimeForm, string]>([
    ["five past midnight is 00, never 24", at(0, 5), "time", "00:05"],
    ["noon", at(12, 0), "time", "12:00"],
    ["a minute to midnight", at(23, 59), "time", "23:59"],
    ["receipt form keeps the seconds", at(21, 29, 15), "dateTimeSeconds", "31/01/2026, 21:29:15"],
    ["receipt form just after midnight", at(0, 5, 9), "dateTimeSeconds", "31/01/2026, 00:05:09"],
    ["list form", at(23, 59), "dateTime", "31/01/2026, 23:59"],
    ["document form", at(0, 5), "mediumDateTime", "31 Jan 2026, 00:05"],
    ["message form", at(12, 0), "dayMonthTime", "31 Jan, 12:00"],
  ])("%s", (_title, ms, form, expected) => {
    expect(formatStoreTime(ms, form)).toBe(expected);
  });

  test("another zone moves the clock and the date with it", () => {
    // 23:59 in Accra is 00:59 the next day an hour east.
    expect(formatStoreTime(at(23, 59), "dateTime", "Africa/Lagos")).toBe("01/02/2026, 00:59");
  });
});
