import { expect, test } from "vitest";
import { stripAimSymbology } from "./aim";

test.each([
  ["EAN/UPC", "]E06031000000107", { data: "6031000000107", symbology: "ean_upc" }],
  ["GS1-128", "]C101060310000001073103001250", { data: "01060310000001073103001250", symbology: "gs1_128" }],
  ["plain Code 128", "]C0ABC", { data: "ABC", symbology: "code128" }],
  ["GS1 DataMatrix", "]d2010603", { data: "010603", symbology: "gs1_datamatrix" }],
  ["GS1 QR", "]Q3xyz", { data: "xyz", symbology: "gs1_qr" }],
  ["plain QR", "]Q1xyz", { data: "xyz", symbology: "qr" }],
  ["Code 39", "]A0ABC", { data: "ABC", symbology: "code39" }],
  ["DataBar", "]e0123", { data: "123", symbology: "gs1_databar" }],
  ["unknown code character still stripped", "]X9ABC", { data: "ABC", symbology: "unknown" }],
  ["too short is left alone", "]E", { data: "]E", symbology: "unknown" }],
  ["a line break is not a modifier", "]E\n123", { data: "]E\n123", symbology: "unknown" }],
  ["no identifier", "6031000000107", { data: "6031000000107", symbology: "unknown" }],
])("%s", (_title, text, expected) => {
  expect(stripAimSymbology(text)).toEqual(expected);
});
