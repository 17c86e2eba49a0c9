import { describe, expect, test } from "vitest";
import { GS, parseGs1, type Gs1Fields } from "./gs1";

const GTIN = "06031000000107";

describe("parseGs1 fields", () => {
  test.each<[string, string, number, Partial<Gs1Fields>]>([
    ["GTIN and weight with 3 decimals", `${GS}01${GTIN}3103001250`, 2, { gtin: GTIN, netWeightG: 1250 }],
    ["weight with 2 decimals", `${GS}01${GTIN}3102001250`, 2, { gtin: GTIN, netWeightG: 12500 }],
    ["half a gram rounds up", `01${GTIN}3104005005`, 2, { netWeightG: 501 }],
    ["below half a gram rounds down", `01${GTIN}3105012344`, 2, { netWeightG: 123 }],
    ["price with 2 decimals", `01${GTIN}39221299`, 2, { priceMinor: 1299 }],
    ["price with 3 decimals rounds half up", `01${GTIN}392312995`, 2, { priceMinor: 1300 }],
    ["price with no decimals in a 0-digit currency", `01${GTIN}3920450`, 0, { priceMinor: 450 }],
    ["expiry day 00 is the month's end", `01${GTIN}17260200`, 2, { expiry: "2026-02-28" }],
    ["day 00 in a leap year", `01${GTIN}17280200`, 2, { expiry: "2028-02-29" }],
    ["best before just under the pivot", `01${GTIN}15500101`, 2, { bestBefore: "2050-01-01" }],
    ["best before at the pivot", `01${GTIN}15510101`, 2, { bestBefore: "1951-01-01" }],
    ["year 99 is 1999", `01${GTIN}17991231`, 2, { expiry: "1999-12-31" }],
    ["year 00 is 2000", `01${GTIN}17000101`, 2, { expiry: "2000-01-01" }],
    ["29 February in a leap year", `01${GTIN}15280229`, 2, { bestBefore: "2028-02-29" }],
    ["the largest exact price", `01${GTIN}3922${"9".repeat(15)}`, 2, { priceMinor: 999999999999999 }],
    ["batch of 20 then serial", `01${GTIN}10${"B".repeat(20)}${GS}21X`, 2, { batch: "B".repeat(20), serial: "X" }],
    ["batch directly followed by GS is empty", `01${GTIN}10${GS}21S1`, 2, { batch: "", serial: "S1" }],
    ["fixed element, GS, then another", `01${GTIN}${GS}17260131`, 2, { gtin: GTIN, expiry: "2026-01-31" }],
    ["02 later than 01 wins", `01${GTIN}0200000001234565`, 2, { gtin: "00000001234565" }],
  ])("%s", (_title, text, minorDigits, expected) => {
    expect(parseGs1(text, minorDigits)).toMatchObject(expected);
  });

  test("every element is kept in raw, a repeated AI with its last value", () => {
    expect(parseGs1(`01${GTIN}10A${GS}400PO-7${GS}10B`)?.raw).toEqual({ "01": GTIN, "10": "B", "400": "PO-7" });
  });
});

describe("parseGs1 refusals", () => {
  test.each([
    ["batch of 21 characters", `01${GTIN}10${"B".repeat(21)}`],
    ["two GS in a row", `01${GTIN}${GS}${GS}10A`],
    ["AI in no row", `01${GTIN}99ABC`],
    ["wrong GTIN check digit", `01${"0".repeat(13)}1`],
    ["GTIN cut short", `01${GTIN.slice(0, 13)}`],
    ["fixed element cut short", `01${GTIN}17260`],
    ["weight that is not digits", `01${GTIN}31030012A0`],
    ["empty price", `01${GTIN}3922`],
    ["month 13", `01${GTIN}17261301`],
    ["month 00", `01${GTIN}17260001`],
    ["day 45", `01${GTIN}17260145`],
    ["31 April", `01${GTIN}17260431`],
    ["29 February outside a leap year", `01${GTIN}15270229`],
    ["letters in a date", `01${GTIN}1726AB01`],
    ["a price beyond 2^53 minor units", `01${GTIN}3920${"9".repeat(15)}`],
  ])("%s", (_title, text) => {
    expect(parseGs1(text)).toBeNull();
  });
});
