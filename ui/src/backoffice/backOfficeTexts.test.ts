import { expect, test } from "vitest";
import { backOfficeErrorText, formatPriceInput, formatQuantityMilli } from "./backOfficeTexts";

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
