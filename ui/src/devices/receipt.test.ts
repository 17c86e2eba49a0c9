import { describe, expect, test } from "vitest";
import type { ReceiptModel } from "../core/sale/types";
import { escPosToText } from "./escPosToText";
import { moneyFormatter } from "./moneyFormatter";
import { formatQtyMilli, twoColumnLine, wrapWords } from "./receiptText";
import { renderTextReceipt } from "./renderTextReceipt";
import { sampleReceipt } from "./testing/sampleReceipt";

describe("text helpers", () => {
  test("two columns fill the width exactly when both fit", () => {
    const line = twoColumnLine("Subtotal", "GH₵12.50", 42);
    expect(line).toBe("Subtotal" + " ".repeat(26) + "GH₵12.50");
    expect(line).toHaveLength(42);
  });

  test.each([
    { title: "left is cut to keep one space", left: "x".repeat(50), right: "12.00", line: "x".repeat(36) + " 12.00" },
    { title: "a right text of the whole width", left: "Total", right: "y".repeat(45), line: " " + "y".repeat(42) },
  ])("$title", ({ left, right, line }) => {
    expect(twoColumnLine(left, right, 42)).toBe(line);
  });

  test.each([
    { text: "a bb ccc", width: 4, lines: ["a bb", "ccc"] },
    { text: "  ", width: 4, lines: [] },
    { text: "x".repeat(100), width: 42, lines: ["x".repeat(42), "x".repeat(42), "x".repeat(16)] },
    { text: "ab " + "x".repeat(9) + " cd", width: 4, lines: ["ab", "xxxx", "xxxx", "x", "cd"] },
  ])("wrap $text at $width", ({ text, width, lines }) => {
    expect(wrapWords(text, width)).toEqual(lines);
  });

  test.each([
    { qty: 2000, unit: "each", text: "2" },
    { qty: 1500, unit: "each", text: "1.5" },
    { qty: 250, unit: "each", text: "0.25" },
    { qty: 1234, unit: "kg", text: "1.234 kg" },
  ])("$qty $unit", ({ qty, unit, text }) => {
    expect(formatQtyMilli(qty, unit)).toBe(text);
  });

  test("cedi amounts", () => {
    const { fmt, digits } = moneyFormatter("GHS", "en-GH");
    expect(digits).toBe(2);
    expect(fmt(123450)).toBe("GH₵1,234.50");
    expect(fmt(-500)).toBe("-GH₵5.00");
  });
});

function sale(overrides: Partial<ReceiptModel> = {}): ReceiptModel {
  return sampleReceipt({
    store: { name: "Kwame Fresh Market Osu Branch", addressLines: ["12 Oxford St", "Accra"], taxId: "TIN C0001234567", phone: "030 000 0000" },
    lines: [
      { description: "Milo 400g", qtyMilli: 1000, sellUnit: "each", unitPrice: 4500, amount: 4500, discounts: [], taxCode: "A" },
      {
        description: "Malta Guinness",
        qtyMilli: 2000,
        sellUnit: "each",
        unitPrice: 800,
        amount: 1600,
        discounts: [{ label: "2 for 15", amount: 100 }],
        taxCode: "A",
      },
      { description: "Tomatoes", qtyMilli: 1234, sellUnit: "kg", unitPrice: 1000, amount: 1234, discounts: [], taxCode: "Z" },
      { description: "Voided item", qtyMilli: 1000, sellUnit: "each", unitPrice: 999, amount: 999, discounts: [], voided: true },
    ],
    subtotal: 7234,
    discountTotal: 100,
    taxes: [
      { code: "A", name: "VAT", ratePpm: 150000, taxable: 4800, amount: 720 },
      { code: "A", name: "NHIL", ratePpm: 25000, taxable: 4800, amount: 120 },
    ],
    total: 7134,
    payments: [{ label: "Cash", amount: 10000 }],
    change: 2866,
    savingsTotal: 100,
    footerLines: ["Thank you for shopping with us!", ""],
    ...overrides,
  });
}

const lines = (model: ReceiptModel, columns = 42) =>
  escPosToText(renderTextReceipt(model, { columns, openDrawer: false })).split("\n");

describe("renderTextReceipt", () => {
  test("a cash sale", () => {
    const text = lines(sale());
    expect(text).toContain("Kwame Fresh Market Os");
    expect(text).toContain(twoColumnLine("Milo 400g", "GH¢45.00 A", 42));
    expect(text).toContain(twoColumnLine("  2 @ GH¢8.00", "GH¢16.00 A", 42));
    expect(text).toContain(twoColumnLine("  2 for 15", "-GH¢1.00", 42));
    expect(text).toContain(twoColumnLine("  1.234 kg @ GH¢10.00/kg", "GH¢12.34 Z", 42));
    expect(text).toContain(twoColumnLine("A VAT 15%", "GH¢48.00 / GH¢7.20", 42));
    expect(text).toContain(twoColumnLine("A NHIL 2.5%", "GH¢48.00 / GH¢1.20", 42));
    expect(text).toContain("You saved GH¢1.00");
    expect(text).toContain(twoColumnLine("Change", "GH¢28.66", 42));
    expect(text).toContain("31/01/2026, 08:05:09  T01  Ama");
    expect(text.join("\n")).not.toContain("Voided");
    expect(text).not.toContain(twoColumnLine("Rounding", "GH¢0.00", 42));
  });

  // A lane made before its texts were held to their forms: its store's texts, the till's code and
  // its device id reach the paper without the characters that would split or turn them round, or
  // that the printer would take for a command; a number too long for 2-dot bars gets 1-dot ones.
  test("the texts of a lane made before they were held to their forms", () => {
    const model = sale({
      store: { name: "Kofi\u2028Mart", addressLines: ["\u202eusO\u202c Road", "Accra\u001b@"], taxId: "TIN C000\u2029123", phone: "030\u0000 000" },
      terminalCode: "KSI-LANE-02\u2066",
      receiptNo: "KSI-L02-20261216-R000001",
      footerLines: ["Thank\u2028you"],
      fiscal: { authority: "GRA", counter: 7, deviceId: "MRC\u202e-01", pending: true },
    });
    const bytes = renderTextReceipt(model, { columns: 42, openDrawer: false });
    const text = escPosToText(bytes).split("\n");
    expect(text).toEqual(expect.arrayContaining(["Kofi Mart", "usO Road", "Accra@", "TIN C000 123", "030 000", "Thank you"]));
    expect(text).toContain("31/01/2026, 08:05:09  KSI-LANE-02  Ama");
    expect(text).toContain(twoColumnLine("Device", "MRC-01", 42));
    expect(text.join("\n")).not.toMatch(/\?/);
    // GS w 1, then GS k 73 with the number's 24 characters and the code set.
    expect(hexOf(bytes)).toContain(`1D 77 01 1D 48 02 1D 6B 49 1A 7B 42 ${hexOf(new TextEncoder().encode("KSI-L02-20261216-R000001"))}`);
    const usual = hexOf(renderTextReceipt(sale({ receiptNo: "L01-20261216-R000001" }), { columns: 42, openDrawer: false }));
    expect(usual).toContain("1D 77 02 1D 48 02 1D 6B 49");
    const tooLong = renderTextReceipt(sale({ receiptNo: "X".repeat(50) }), { columns: 42, openDrawer: false });
    expect(hexOf(tooLong)).not.toContain("1D 6B 49");
    expect(escPosToText(tooLong).split("\n")).toContain("X".repeat(50));
  });

  test("the bytes start with init and end with the cut", () => {
    const bytes = [...renderTextReceipt(sale(), { columns: 42, openDrawer: false })];
    expect(bytes.slice(0, 5)).toEqual([0x1b, 0x40, 0x1b, 0x74, 0x13]);
    expect(bytes.slice(-4)).toEqual([0x1d, 0x56, 0x42, 0x03]);
    const kicked = [...renderTextReceipt(sale(), { columns: 42, openDrawer: true })];
    expect(kicked.slice(-5)).toEqual([0x1b, 0x70, 0x00, 0x19, 0xfa]);
  });

  test("a return prints amounts negated and discounts without a sign", () => {
    const text = lines(sale({ kind: "return" }));
    expect(text).toContain("REFUND");
    expect(text).toContain(twoColumnLine("Subtotal", "-GH¢72.34", 42));
    expect(text).toContain(twoColumnLine("  2 for 15", "GH¢1.00", 42));
    expect(text).toContain(twoColumnLine("Cash", "-GH¢100.00", 42));
    expect(text).toContain(twoColumnLine("Change", "GH¢28.66", 42));
  });

  test("training and copy banners come before the store name", () => {
    const text = lines(sale({ training: true, copy: true }));
    const at = (s: string) => text.indexOf(s);
    expect(at(" TRAINING - NOT A RECEIPT ")).toBeLessThan(at("*** COPY ***"));
    expect(at("*** COPY ***")).toBeLessThan(at("Kwame Fresh Market Os"));
    expect(text).toContain("TRAINING - NOT A RECEIPT");
  });

  test.each([
    {
      title: "pending E-VAT",
      fiscal: { authority: "GRA-EVAT", counter: 17, deviceId: "SDC-1", pending: true as const },
      has: ["E-VAT RECEIPT", "Authority stamp pending", "Verify later with the receipt number"],
      hasNot: ["[ QR code ]"],
    },
    {
      title: "stamped by a simulator",
      fiscal: {
        authority: "SIM",
        counter: 17,
        deviceId: "SDC-1",
        pending: false as const,
        sdcId: "SIM-01",
        signature: "AbCd",
        qrPayload: "https://verify.test/1",
        stampedAt: Date.UTC(2026, 0, 31, 8, 5, 10),
      },
      has: ["FISCAL RECEIPT", "AbCd", "[ QR code ]", twoColumnLine("SDC ID", "SIM-01", 42)],
      hasNot: ["Authority stamp pending"],
    },
  ])("$title", ({ fiscal, has, hasNot }) => {
    const text = lines(sale({ fiscal }));
    for (const h of has) expect(text).toContain(h);
    for (const h of hasNot) expect(text).not.toContain(h);
    expect(text).toContain(twoColumnLine("Counter", "17", 42));
  });

  test("a logo raster prints centred before the store name, as an image only", () => {
    const bytes = renderTextReceipt(sale(), {
      columns: 32,
      openDrawer: false,
      logoRaster: { width: 8, height: 2, data: Uint8Array.of(0xff, 0x81) },
    });
    expect(lines(sale(), 32)).toContain("Kwame Fresh Mark");
    const at = [...bytes].findIndex((b, i) => b === 0x1d && bytes[i + 1] === 0x76);
    expect([...bytes.slice(at - 3, at + 11)]).toEqual([0x1b, 0x61, 0x01, 0x1d, 0x76, 0x30, 0, 1, 0, 2, 0, 0xff, 0x81, 0x0a]);
  });
});

describe("renderTextReceipt, every block of a return in order", () => {
  const model = sampleReceipt({
    store: {
      name: "Kwame Fresh Market",
      addressLines: ["12 Oxford Street, Osu, Accra, Greater Accra"],
      phone: "030 000 0000",
      taxId: "TIN C0001234567",
    },
    kind: "return",
    lines: [
      {
        description: "Milo 400g",
        qtyMilli: 1000,
        sellUnit: "each",
        unitPrice: 4500,
        amount: 4500,
        discounts: [{ label: "Promo", amount: 500 }],
        taxCode: "A",
      },
      { description: "Rice 5kg bag long grain", qtyMilli: 1500, sellUnit: "kg", unitPrice: 1000, amount: 1500, discounts: [] },
    ],
    subtotal: 5500,
    discountTotal: 500,
    taxInclusive: false,
    taxes: [
      { code: "A", name: "VAT", ratePpm: 150000, taxable: 4000, amount: 600 },
      { code: "E", name: "Exempt", ratePpm: 0, taxable: 1500, amount: 0 },
    ],
    roundingAdj: -2,
    total: 5498,
    payments: [{ label: "Card", amount: 5498, panLast4: "4821", authCode: "123456", emvLines: ["VISA CONTACTLESS"] }],
    change: 0,
    savingsTotal: 500,
    loyalty: { memberMasked: "****1234", pointsEarned: 54, pointsBalance: 1200 },
    buyer: { taxId: "C000111", name: "Acme Ltd" },
    digitalReceiptUrl: "https://r.test/1",
  });

  test("the printed text, line by line", () => {
    expect(lines(model, 32)).toEqual([
      "Kwame Fresh Mark",
      "12 Oxford Street, Osu, Accra, Gr",
      "030 000 0000",
      "TIN C0001234567",
      "REFUND",
      "Milo 400g            -GH¢45.00 A",
      "  Promo                  GH¢5.00",
      "Rice 5kg bag long grain",
      "  1.500 kg @ GH¢10.00/ -GH¢15.00",
      "--------------------------------",
      "Subtotal               -GH¢55.00",
      "Discounts                GH¢5.00",
      "VAT 15%                 -GH¢6.00",
      // a zero amount negated for the return still prints without a sign
      "Exempt 0%                GH¢0.00",
      "Rounding                 GH¢0.02",
      "TOTAL                  -GH¢54.98",
      "Card ****4821          -GH¢54.98",
      "  Auth 123456",
      "VISA CONTACTLESS",
      "You saved GH¢5.00",
      "Member ****1234",
      "Points earned                 54",
      "Balance                     1200",
      "Buyer TIN: C000111",
      "Buyer: Acme Ltd",
      "Thank you for shopping with us!",
      "[ QR code ]",
      "Scan for your digital receipt",
      "31/01/2026, 08:05:09  T01  Ama",
      "",
      "",
    ]);
  });

  test("the styles around the store name, the total and the savings", () => {
    const bytes = hexOf(renderTextReceipt(model, { columns: 32, openDrawer: false }));
    const text = (s: string) => hexOf(new TextEncoder().encode(s));
    expect(bytes).toContain(`1B 61 01 1D 21 11 1B 45 01 ${text("Kwame Fresh Mark")} 0A 1D 21 00 1B 45 00`);
    expect(bytes).toContain(`1B 45 01 1D 21 01 ${text("TOTAL")}`);
    expect(bytes).toContain(`1B 64 01 1B 61 01 1B 45 01 ${text("You saved GH")} BD 35 2E 30 30 0A 1B 45 00 1B 61 00`);
    expect(bytes).toContain(`1B 64 01 1B 61 00 1B 61 01 1B 45 01 ${text("REFUND")} 0A 1B 45 00 1B 61 00`);
  });
});

function hexOf(bytes: Uint8Array): string {
  return [...bytes].map((b) => b.toString(16).padStart(2, "0").toUpperCase()).join(" ");
}
