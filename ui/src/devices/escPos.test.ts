import { describe, expect, test } from "vitest";
import { PC858_CODE_PAGE } from "./codePage";
import { EscPosBuilder } from "./escPosBuilder";
import { escPosToText } from "./escPosToText";
import { decodePrinterStatus, isStatusByte } from "./printerStatus";

const hex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, "0").toUpperCase()).join(" ");
const build = (f: (b: EscPosBuilder) => EscPosBuilder) => hex(f(new EscPosBuilder()).bytes());

describe("EscPosBuilder", () => {
  test("a chained document", () => {
    expect(build((b) => b.init().align("center").size(2, 2).bold().line("Café").size().bold(false).cut())).toBe(
      "1B 40 1B 74 13 1B 61 01 1D 21 11 1B 45 01 43 61 66 82 0A 1D 21 00 1B 45 00 1D 56 42 03",
    );
  });

  test.each([
    { title: "size clamps", f: (b: EscPosBuilder) => b.size(0, 9), bytes: "1D 21 07" },
    { title: "size 1x2", f: (b: EscPosBuilder) => b.size(1, 2), bytes: "1D 21 01" },
    { title: "feed caps at 255", f: (b: EscPosBuilder) => b.feed(300), bytes: "1B 64 FF" },
    { title: "right", f: (b: EscPosBuilder) => b.align("right"), bytes: "1B 61 02" },
    { title: "unknown alignment is right", f: (b: EscPosBuilder) => b.align("middle"), bytes: "1B 61 02" },
    { title: "underline and invert off", f: (b: EscPosBuilder) => b.underline(false).invert(false), bytes: "1B 2D 00 1D 42 00" },
    { title: "font B", f: (b: EscPosBuilder) => b.font("B"), bytes: "1B 4D 01" },
    { title: "raw keeps the low byte", f: (b: EscPosBuilder) => b.raw(0x1ff, -1), bytes: "FF FF" },
    { title: "drawer on pin 2", f: (b: EscPosBuilder) => b.drawerKick(), bytes: "1B 70 00 19 FA" },
    { title: "drawer on pin 5", f: (b: EscPosBuilder) => b.drawerKick(5), bytes: "1B 70 01 19 FA" },
    { title: "raster pads missing data", f: (b: EscPosBuilder) => b.raster(10, 2, Uint8Array.of(1, 2, 3)), bytes: "1D 76 30 00 02 00 02 00 01 02 03 00 0A" },
    { title: "stored logo", f: (b: EscPosBuilder) => b.nvLogo(), bytes: "1D 28 4C 06 00 30 45 30 30 01 01" },
  ])("$title", ({ f, bytes }) => {
    expect(build(f)).toBe(bytes);
  });

  test("CODE128 of a receipt number", () => {
    const no = "LANE01-20260131-0001";
    expect(build((b) => b.barcode128(no.slice(0, 19)))).toBe(
      "1D 68 3C 1D 77 02 1D 48 02 1D 6B 49 15 7B 42 " + hex(new TextEncoder().encode(no.slice(0, 19))) + " 0A",
    );
  });

  test("QR codes store their data length", () => {
    expect(build((b) => b.qr("x".repeat(300)))).toContain("1D 28 6B 2F 01 31 50 30");
    const small = build((b) => b.qr("x", 5));
    expect(small).toContain("1D 28 6B 03 00 31 43 05");
    expect(small).toContain("1D 28 6B 03 00 31 45 31");
  });
});

describe("code page 858", () => {
  test.each([
    { text: "Café", bytes: "43 61 66 82" },
    { text: "₵5", bytes: "BD 35" },
    { text: "€", bytes: "D5" },
    { text: "–", bytes: "2D" },
    { text: "…", bytes: "2E 2E 2E" },
    { text: "ɛ", bytes: "3F" },
    { text: "\t", bytes: "09" },
    { text: "\u00a0", bytes: "FF" },
    { text: "āńẹ", bytes: "61 6E 65" },
    { text: "Cafe\u0301", bytes: "43 61 66 82" },
    { text: "😀", bytes: "3F" },
    { text: "\u007f", bytes: "3F" },
    { text: "GH₵5 – “ok”…•", bytes: "47 48 BD 35 20 2D 20 22 6F 6B 22 2E 2E 2E FA" },
    { text: "Ab\u001b@\u001dV\u0000\u0007\r\n", bytes: "41 62 3F 40 3F 56 3F 3F 0D 0A" },
  ])("$text", ({ text, bytes }) => {
    expect(hex(PC858_CODE_PAGE.encode(text))).toBe(bytes);
  });
});

describe("printer status", () => {
  test.each([
    { b: 0x12, ok: true },
    { b: 0x16, ok: true },
    { b: 0x1a, ok: true },
    { b: 0x00, ok: false },
    { b: 0x13, ok: false },
    { b: 0x92, ok: false },
  ])("0x$b is a status byte: $ok", ({ b, ok }) => {
    expect(isStatusByte(b)).toBe(ok);
  });

  test.each([
    { title: "all clear", s: [0x12, 0x12, 0x12], set: ["online"] },
    { title: "off line", s: [0x1a, 0x12, 0x12], set: [] },
    { title: "paper near end", s: [0x12, 0x12, 0x1e], set: ["online", "paperNearEnd"] },
    { title: "paper out", s: [0x12, 0x12, 0x72], set: ["online", "paperOut"] },
    { title: "cover open and error", s: [0x16, 0x56, 0x12], set: ["online", "drawerSensorHigh", "coverOpen", "error"] },
  ])("$title", ({ s, set }) => {
    const status = decodePrinterStatus(s[0]!, s[1]!, s[2]!);
    expect(Object.entries(status).filter(([, v]) => v).map(([k]) => k)).toEqual(set);
  });
});

describe("escPosToText", () => {
  test("keeps the text and skips every command", () => {
    const bytes = new EscPosBuilder()
      .init()
      .align("center")
      .raster(16, 3, new Uint8Array(6).fill(0x0a))
      .nvLogo()
      .line("¢5 Café")
      .qr("https://example.test/r/1")
      .barcode128("R-1")
      .drawerKick()
      .cut()
      .bytes();
    // the raster and the barcode each leave only their line feed
    expect(escPosToText(bytes)).toBe("\n¢5 Café\n[ QR code ]\n\n");
  });
});
