import { describe, expect, test } from "vitest";
import { backOfficeErrorText, formatPriceInput, formatQuantityMilli, parsePriceInput, parseQuantityMilli } from "./backOfficeTexts";

describe("parsePriceInput", () => {
  test.each([
    ["12.50", 1250],
    ["GH₵ 12.5", 1250],
    ["1,250.00", 125000],
    ["12,50 (a comma is never a decimal point)", 125000],
    ["-5", 500],
    ["0.5", 50],
    ["12 50", 125000],
    ["0.005", 1],
    ["0.004", 0],
    ["19.99", 1999],
    ["1.2.3", NaN],
    [".", NaN],
    ["", NaN],
  ])("%s gives %s", (text, minor) => {
    expect(parsePriceInput(text.replace(/ \(.*\)$/, ""))).toBe(minor);
  });
});

describe("parseQuantityMilli", () => {
  test.each([
    [" 2 ", 2000],
    ["   ", 0],
    ["0.25", 250],
    ["1.0005", 1001],
    ["-1.0005", -1000],
    ["-2", -2000],
    ["1,5", NaN],
    ["abc", NaN],
  ])("%j gives %s", (text, milli) => {
    expect(parseQuantityMilli(text)).toBe(milli);
  });
});

test.each([
  [null, ""],
  [125000, "1250.00"],
  [5, "0.05"],
])("formatPriceInput(%s) is %j", (minor, text) => expect(formatPriceInput(minor)).toBe(text));

test.each([
  [12000, "each", "12"],
  [1500, "each", "1.5"],
  [-2000, "each", "-2"],
  [1500, "kg", "1.500 kg"],
  [-250, "kg", "-0.250 kg"],
])("formatQuantityMilli(%s, %s) is %j", (milli, unit, text) => expect(formatQuantityMilli(milli, unit)).toBe(text));

test.each([
  ["pin_required", "Set a PIN for the new employee."],
  ["age_invalid", "age invalid"],
  ["conflict_try_again", "conflict try again"],
  ["barcode_in_use: 5000112637922 is already on Milo 400g", "5000112637922 is already on Milo 400g"],
  ["barcode_invalid: 123: check digit is wrong", "123: check digit is wrong"],
  ["PIN cannot be a sequence", "PIN cannot be a sequence"],
])("backOfficeErrorText of %j", (reason, text) => expect(backOfficeErrorText({ reason })).toBe(text));
