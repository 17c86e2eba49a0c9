import { expect, test } from "vitest";
import { bornOnOrBefore, parseDob } from "./dateOfBirth";

test.each([
  ["05/03/1990", "1990-03-05"],
  ["05 03 1990", "1990-03-05"],
  ["05.03.1990", "1990-03-05"],
  ["05031990", "1990-03-05"],
  ["29/02/2000", "2000-02-29"],
  ["31/12/2099", "2099-12-31"],
  ["29/02/1900", null],
  ["31/04/1990", null],
  ["00/01/1990", null],
  ["01/00/1990", null],
  ["01/13/1990", null],
  ["1/2/1990", null],
  ["05/03/19900", null],
  ["05/03/1899", null],
  ["", null],
])("%s reads as %s", (text, iso) => {
  expect(parseDob(text)).toBe(iso);
});

test.each([
  [18, "2026-12-12T23:30:00Z", "12 December 2008"],
  [18, "2026-12-12T00:00:00Z", "12 December 2008"],
  [21, "2024-02-29T12:00:00Z", "1 March 2003"],
  [20, "2024-02-29T12:00:00Z", "29 February 2004"],
])("%i years on %s: born on or before %s", (years, now, text) => {
  expect(bornOnOrBefore(years, new Date(now))).toBe(text);
});
