import { describe, expect, test } from "vitest";
import { expandUpcE, gtinCheckDigit, isValidGtin, padGtin14 } from "./gtin";

describe("gtinCheckDigit", () => {
  test.each([
    ["EAN-13 body of the first demo product", "603100000010", 7],
    ["EAN-13 body", "400638133393", 1],
    ["empty body", "", 0],
  ])("%s", (_title, body, digit) => {
    expect(gtinCheckDigit(body)).toBe(digit);
  });
});

describe("isValidGtin", () => {
  test.each([
    ["valid EAN-13", "6031000000107", true],
    ["wrong check digit", "6031000000108", false],
    ["valid EAN-8 that is also a UPC-E", "01234565", true],
    ["14-digit key form", "06031000000107", true],
    ["7 digits", "1234565", false],
    ["11 digits", "12345678905", false],
    ["letters", "603100000010A", false],
    ["empty", "", false],
  ])("%s", (_title, code, valid) => {
    expect(isValidGtin(code)).toBe(valid);
  });
});

describe("expandUpcE", () => {
  test.each([
    ["sixth digit 1", "06543217", "065100004327"],
    ["sixth digit 5", "01234565", "012345000065"],
    ["sixth digit 3", "01234531", "012300000451"],
    ["sixth digit 4", "01234543", "012340000053"],
    ["check digit does not fit the expansion", "06543218", null],
    ["7 digits", "0654321", null],
    ["number system 2", "26543217", null],
    ["letters", "0654321A", null],
  ])("%s", (_title, code, expanded) => {
    expect(expandUpcE(code)).toBe(expanded);
  });
});

describe("padGtin14", () => {
  test.each([
    ["EAN-13 gets one zero", "6031000000107", "06031000000107"],
    ["EAN-8 gets six zeros", "01234565", "00000001234565"],
    ["16 characters stay", "0123456789012345", "0123456789012345"],
  ])("%s", (_title, code, padded) => {
    expect(padGtin14(code)).toBe(padded);
  });
});
