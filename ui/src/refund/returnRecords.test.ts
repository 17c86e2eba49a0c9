import { describe, expect, test } from "vitest";
import { MARKET_GH } from "../core/pricing/market";
import { taxRateId, type SaleContext } from "../core/sale/saleContext";
import { makeActor } from "../core/staff/permissions";
import { quoteRefund } from "./refundArithmetic";
import { lineTaxComponents } from "./refundableReceipt";
import { creditNote, refundReceiptModel, type RefundDocumentInput } from "./refundDocuments";
import type { SaleTaxRate } from "./refundReads";
import type { RefundableLine, RefundableReceipt, RefundPayment, RefundRequest } from "./refundTypes";
import { buildReturnRecords } from "./returnRecords";

// The sale's tax rows as the service reads them: the seeded standard rates, and an exempt row
// whose rate is not in the rate table.
const TAX_ROWS: SaleTaxRate[] = [
  { tax_rate_id: "EXEMPT:none", rate_ppm: 0, component_code: null, class_code: null },
  { tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, component_code: "VAT", class_code: "STD" },
  { tax_rate_id: "tr-gh26-nhil", rate_ppm: 25000, component_code: "NHIL", class_code: "STD" },
  { tax_rate_id: "tr-gh26-getfl", rate_ppm: 25000, component_code: "GETFL", class_code: "STD" },
];

const CTX: SaleContext = {
  storeId: "store-osu", terminalId: "term-01", terminalCode: "L01", receiptPrefix: "L01", fiscalDeviceId: "MRC-01", training: false,
  storeName: "Osu Mart", storeAddress: ["Oxford St"], sellerTaxId: "", storePhone: "", footerLines: ["Thank you for shopping with us!"], taxRateId,
};

function saleLine(lineId: string, taxClass: string, qtyMilli: number, payable: number, tax: number, description = "Evaporated Milk Tin 410g Full Cream"): RefundableLine {
  return {
    lineId, lineNo: 1, productId: `p-${lineId}`, description, taxClass, qtyMilli, unitPrice: payable / (qtyMilli / 1000), sellUnit: "each",
    payable, tax, taxComponents: lineTaxComponents(taxClass, tax, TAX_ROWS), returnable: true, voided: false, refundedQtyMilli: 0, refundedAmount: 0, refundedTax: 0,
  };
}

// 2 standard-rated at 500 each (tax 167 of 1000), 1 exempt at 800.
const RECEIPT: RefundableReceipt = {
  saleId: "s1", receiptNo: "L01-20260131-000007", completedAt: 0, total: 1800, training: false, fiscalSdcId: null, unsettled: [],
  lines: [saleLine("std", "STD", 2000, 1000, 167), saleLine("ex", "EXEMPT", 1000, 800, 0, "Bread")],
  payments: [{ paymentId: "p1", kind: "cash", amount: 1800, refunded: 0, label: "Cash" }],
};

function refund(over: Partial<RefundRequest>, receipt = RECEIPT, ctx = CTX) {
  const request: RefundRequest = { saleId: "s1", lines: [{ lineId: "std", qtyMilli: 1000 }], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "cash", reason: "Wrong item", restock: true, ...over };
  const quoted = quoteRefund(receipt, request, MARKET_GH);
  if (!quoted.ok) throw new Error(quoted.reason);
  const payments: RefundPayment[] = quoted.b.tenders.map((t) => ({ kind: t.kind, amount: t.amount, ref: null, entry: "local" }));
  const input: RefundDocumentInput = {
    receipt, quote: quoted.b, request, approval: { cashier: makeActor("emp-c", {}), cashierName: "Ama", approver: makeActor("emp-s", { refund: null }), tillSessionId: "till-1" },
    payments, refundId: "r1", at: 1000, receiptNo: "L01-20260131-R000008", taxRows: TAX_ROWS, ctx, market: MARKET_GH,
  };
  let n = 0;
  const records = buildReturnRecords({ ...input, businessDate: "2026-01-31", hlc: "h0" }, { newId: () => `id-${++n}`, tick: () => `h${n}` });
  return { records, note: creditNote(input), model: refundReceiptModel(input, null, null) };
}

describe("return rows", () => {
  test("1 of 2 standard-rated items at 500: one line and the three rates, each with the whole taxable amount", () => {
    const { records } = refund({});
    expect(records.lines).toMatchObject([{ qty_milli: -1000, net_amount: -500, tax_amount: -84, original_line_id: "std", line_no: 1 }]);
    expect(records.taxes.map((t) => [t.tax_rate_id, t.taxable_amount, t.tax_amount])).toEqual([
      ["tr-gh26-vat", -416, -63],
      ["tr-gh26-nhil", -416, -11],
      ["tr-gh26-getfl", -416, -10],
    ]);
  });

  test("an exempt item writes the sale's exempt row with tax 0 and its amount as taxable", () => {
    const { records } = refund({ lines: [{ lineId: "ex", qtyMilli: 1000 }] });
    expect(records.taxes).toEqual([{ sale_id: "r1", tax_rate_id: "EXEMPT:none", rate_ppm: 0, taxable_amount: -800, tax_amount: 0 }]);
  });

  test("without restocking no stock moves and the outbox payload's stock is empty", () => {
    const { records } = refund({ restock: false });
    expect(records.stock).toEqual([]);
    const outbox = records.statements.at(-1)!;
    expect(outbox.sql).toMatch(/^INSERT INTO outbox/);
    expect(JSON.parse(String(outbox.params![2]))).toMatchObject({ sale: { id: "r1" }, stock: [] });
  });

  test("a training sale refunded on a lane no longer in training keeps its flag on the row, not on the receipt", () => {
    const { records, model } = refund({}, { ...RECEIPT, training: true });
    expect(records.sale).toMatchObject({ training_mode: 1, kind: "return", original_sale_id: "s1" });
    expect(model.training).toBe(false);
  });
});

describe("refund receipt and credit note", () => {
  test("fee and deduction are kept in the footer, the description is cut to 24 characters", () => {
    // Goods 1000 at 15 % is 150.
    const { model } = refund({ lines: [{ lineId: "std", qtyMilli: 2000 }], restockingPct: 15, adjustment: 200, adjustmentReason: "damaged box" });
    expect(model.footerLines).toEqual([
      "Refund of receipt L01-20260131-000007",
      "Restocking fee kept: 1.50",
      "Adjustment kept: 2.00 (damaged box)",
      "Reason: Wrong item",
      "Approved by emp-s",
      "Thank you for shopping with us!",
    ]);
    expect(model).toMatchObject({ kind: "return", subtotal: 1000, total: 650, payments: [{ label: "Cash refund", amount: 650 }] });
    expect(model.lines[0]!.description).toBe("Evaporated Milk Tin 410g");
    const emoji = { ...RECEIPT, lines: [saleLine("std", "STD", 2000, 1000, 167, "Gift Box Assorted Sweet🎁 Large")] };
    expect(refund({}, emoji).model.lines[0]!.description).toBe("Gift Box Assorted Sweet🎁");
    expect(model.taxes.map((t) => [t.code, t.name, t.ratePpm, t.taxable])).toEqual([
      ["A", "VAT", 150000, 833],
      ["A", "NHIL", 25000, 833],
      ["A", "GETFund Levy", 25000, 833],
    ]);
    expect(model.fiscal).toEqual({ authority: "GRA-EVAT", counter: null, deviceId: "MRC-01", pending: true });
  });

  test("a zero payout has no payment lines and a credit note with no payments; without an SDC id no original", () => {
    const { model, note, records } = refund({ restockingPct: 10, adjustment: 450, adjustmentReason: "opened" });
    expect(records.sale).toMatchObject({ total: 0, adjustment_total: 500, subtotal: -500 });
    expect(records.payments).toEqual([]);
    expect(model.payments).toEqual([]);
    expect(note).toMatchObject({ kind: "refund", saleId: "r1", total: 500, payments: [] });
    expect(note).not.toHaveProperty("original");
  });

  test("the credit note names the refunded receipt and its stamp when the sale was stamped", () => {
    const { note } = refund({}, { ...RECEIPT, fiscalSdcId: "SDC-7" });
    expect(note.original).toEqual({ localReceiptNo: "L01-20260131-000007", sdcId: "SDC-7" });
    expect(note.lines[0]!.taxes).toEqual([
      { code: "VAT", ratePpm: 150000, amount: 63 },
      { code: "NHIL", ratePpm: 25000, amount: 11 },
      { code: "GETFL", ratePpm: 25000, amount: 10 },
    ]);
  });
});
