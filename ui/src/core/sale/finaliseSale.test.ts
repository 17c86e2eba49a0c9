import { afterEach, describe, expect, test } from "vitest";
import { MARKET_GH, selectMarket } from "../pricing/market";
import type { Promotion } from "../pricing/promotionTypes";
import { type Cart } from "./cart";
import { finaliseSale } from "./finaliseSale";
import type { SaleCompletionContext } from "./saleCompletionContext";
import { taxRateId } from "./saleContext";
import type { TenderSet } from "./tenderSet";
import { cashier, item, makeCart, MemoryCatalog, NOON_2026_01_31, PRODUCTS, supervisor } from "./testing/saleFixtures";
import { approval, ScriptedAdapter } from "./testing/scriptedAdapter";
import { cartOf, tenderFor } from "./testing/tenderFixtures";

function context(over: Partial<SaleCompletionContext> = {}): SaleCompletionContext {
  return {
    storeId: "store-osu",
    terminalId: "term-01",
    terminalCode: "L01",
    receiptPrefix: "L01",
    fiscalDeviceId: "FD-01",
    training: false,
    storeName: "Osu Market",
    storeAddress: ["12 Oxford Street", "Accra"],
    sellerTaxId: "C0001234567",
    storePhone: "",
    footerLines: ["Thank you for shopping with us!"],
    taxRateId,
    tillSessionId: "till-1",
    startedAt: 1769900000000,
    completedAt: 1769903999999,
    cashierName: "Ama",
    employeeId: "emp-cashier",
    receiptSeq: 42,
    ...over,
  };
}

const paidInCash = (cart: Cart, cash: number): TenderSet => {
  const { tender } = tenderFor(cart, new ScriptedAdapter("reject"));
  const r = tender.addCash(cash);
  if (!r.ok) throw new Error(r.reason);
  return tender;
};

const add = (cart: Cart, productId: string, fields: Parameters<typeof item>[1] = {}) => {
  const r = cart.addFromIntent(item(productId, fields), cashier);
  if (!r.ok) throw new Error(r.reason);
  return r.line;
};

describe("receipt number and business date", () => {
  const tz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = tz;
  });

  test.each([
    { completedAt: 1769903999999, seq: 42, receiptNo: "L01-20260131-000042", date: "2026-01-31" },
    { completedAt: 1769904000000, seq: 42, receiptNo: "L01-20260201-000042", date: "2026-02-01" },
    { completedAt: 1769904000000, seq: 1000000, receiptNo: "L01-20260201-1000000", date: "2026-02-01" },
  ])("$receiptNo", ({ completedAt, seq, receiptNo, date }) => {
    for (const zone of ["UTC", "Europe/Berlin"]) {
      process.env.TZ = zone;
      const cart = cartOf(1000);
      const sale = finaliseSale(cart, paidInCash(cart, 1000), MARKET_GH, context({ completedAt, receiptSeq: seq }));
      expect([sale.records.sale.receipt_no, sale.records.sale.business_date, sale.fiscal.localReceiptNo, sale.receipt(null, null).receiptNo]).toEqual([
        receiptNo,
        date,
        receiptNo,
        receiptNo,
      ]);
    }
    expect(new Date(0).getTimezoneOffset()).toBe(-60);
  });
});

describe("rows", () => {
  test("two standard lines paid with 5000 cash", () => {
    const cart = cartOf(1000, 2000);
    const sale = finaliseSale(cart, paidInCash(cart, 5000), MARKET_GH, context());
    expect(sale.records.taxes).toEqual([
      { sale_id: cart.id, tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: 2500, tax_amount: 375 },
      { sale_id: cart.id, tax_rate_id: "tr-gh26-nhil", rate_ppm: 25000, taxable_amount: 2500, tax_amount: 63 },
      { sale_id: cart.id, tax_rate_id: "tr-gh26-getfl", rate_ppm: 25000, taxable_amount: 2500, tax_amount: 62 },
    ]);
    expect(sale.records.sale).toMatchObject({ subtotal: 3000, tax_total: 500, total: 3000, tendered_total: 5000, change_given: 2000, rounding_adj: 0, training_mode: 0 });
    expect(sale.records.payments).toEqual([
      expect.objectContaining({ tender: "cash", status: "captured", requested_amount: 3000, approved_amount: 3000, entry_mode: "local", receipt_lines: "[]" }),
    ]);
    expect(sale.records.lines.map((l) => [l.extended_amount, l.tax_amount, l.net_amount])).toEqual([
      [1000, 167, 1000],
      [2000, 333, 2000],
    ]);
    expect(sale.receipt(null, null)).toMatchObject({ payments: [{ label: "Cash", amount: 5000 }], change: 2000, total: 3000 });
  });

  test("a voided line is stored with zero amounts and left out of the document and the receipt", () => {
    const cart = cartOf(1000);
    const gone = add(cart, "rice", { priceMinor: 700 });
    cart.discountLine(gone.id, { amount: 100 }, supervisor);
    cart.voidLine(gone.id, supervisor);
    const sale = finaliseSale(cart, paidInCash(cart, 1000), MARKET_GH, context());
    expect(sale.records.lines[1]).toMatchObject({ voided: 1, qty_milli: 1000, unit_price: 700, extended_amount: 0, discount_amount: 0, tax_amount: 0, net_amount: 0, voided_by: "emp-super" });
    expect(sale.records.lineDiscounts).toEqual([]);
    expect(sale.fiscal.lines).toHaveLength(1);
    expect(sale.receipt(null, null).lines).toHaveLength(1);
  });

  test("two promotion shares and a line discount give three discount rows", () => {
    const markdown = (id: string, amountOff: number): Promotion => ({
      id, code: id, name: `Promo ${id}`, priority: 0, stackable: true, requiresMember: false, startsAt: 0,
      rule: { kind: "time_markdown", benefit: { amountOff } },
    });
    const cart = makeCart({ catalog: new MemoryCatalog(PRODUCTS, undefined, [markdown("p1", 100), markdown("p2", 50)]) });
    const line = add(cart, "rice");
    cart.discountLine(line.id, { amount: 50 }, supervisor);
    const sale = finaliseSale(cart, paidInCash(cart, 800), MARKET_GH, context());
    expect(sale.records.lineDiscounts.map((d) => [d.id, d.kind, d.promotion_id, d.amount, d.label])).toEqual([
      [`${line.id}-d0`, "promotion", "p1", 100, "Promo p1"],
      [`${line.id}-d1`, "promotion", "p2", 50, "Promo p2"],
      [`${line.id}-d2`, "manual_amt", null, 50, "Discount"],
    ]);
    expect(sale.receipt(null, null)).toMatchObject({ savingsTotal: 150, discountTotal: 200, lines: [{ amount: 1000, discounts: [{ amount: 100 }, { amount: 50 }, { amount: 50 }] }] });
  });

  test("card and external payments keep their references and entry modes", async () => {
    const cart = cartOf(5000);
    const { tender } = tenderFor(cart, new ScriptedAdapter(approval(3000, { panLast4: "4821", authCode: "A1", receiptLines: ["VISA"] })));
    await tender.payElectronic("card", { amount: 3000 });
    tender.addExternal("mobile_money", 2000, "MP123", "emp-super");
    const sale = finaliseSale(cart, tender, MARKET_GH, context());
    expect(sale.records.payments.map((p) => [p.seq, p.tender, p.entry_mode, p.processor_ref, p.pan_last4, p.verified_by, p.receipt_lines])).toEqual([
      [1, "card", "integrated", "REF-1", "4821", null, '["VISA"]'],
      [2, "mobile_money", "external_manual", "MP123", null, "emp-super", '["Paid on external terminal","Ref MP123"]'],
    ]);
    expect(sale.fiscal.payments).toEqual([{ kind: "card", amount: 3000 }, { kind: "mobile_money", amount: 2000 }]);
    expect(sale.receipt(null, null).payments).toEqual([
      { label: "Card", amount: 3000, panLast4: "4821", authCode: "A1", emvLines: ["VISA"] },
      { label: "Mobile Money", amount: 2000, emvLines: ["Paid on external terminal", "Ref MP123"] },
    ]);
  });

  test("exempt and zero-rated items", () => {
    const cart = makeCart();
    add(cart, "bottle");
    add(cart, "milk");
    const sale = finaliseSale(cart, paidInCash(cart, 550), MARKET_GH, context());
    expect(sale.records.taxes.map((t) => [t.tax_rate_id, t.rate_ppm, t.taxable_amount, t.tax_amount])).toEqual([
      ["EXEMPT:none", 0, 50, 0],
      ["tr-gh26-zero", 0, 500, 0],
    ]);
    expect(sale.fiscal.taxSummary).toEqual([{ code: "VAT", ratePpm: 0, taxable: 500, amount: 0 }]);
    expect(sale.receipt(null, null).taxes).toEqual([{ code: "Z", name: "VAT", ratePpm: 0, taxable: 500, amount: 0 }]);
    expect(sale.fiscal.lines[1]!.taxes).toEqual([{ code: "VAT", ratePpm: 0, amount: 0 }]);
  });

  test("a price label prints per item whatever the product's unit", () => {
    const cart = makeCart();
    add(cart, "tomato", { priceMinor: 830 });
    const sale = finaliseSale(cart, paidInCash(cart, 830), MARKET_GH, context());
    expect(sale.receipt(null, null).lines[0]).toMatchObject({ description: "TOMATO", sellUnit: "each", taxCode: "A" });
  });

  test("the sale's total is the lines' net amounts plus the rounding", () => {
    const cart = cartOf(999, 1234, 1);
    cart.discountBasket({ pctPpm: 50000 }, supervisor);
    const market = { ...MARKET_GH, cashRoundingUnit: 10 };
    const { tender } = tenderFor(cart, new ScriptedAdapter("reject"), { market });
    tender.addCash(5000);
    const { sale, lines } = finaliseSale(cart, tender, market, context()).records;
    expect(sale.total).toBe(lines.reduce((s, l) => s + l.net_amount, 0) + sale.rounding_adj);
    expect(sale.rounding_adj).not.toBe(0);
  });

  test("an unpaid or empty sale cannot be finalised", () => {
    const empty = makeCart();
    expect(() => finaliseSale(empty, tenderFor(empty, new ScriptedAdapter("reject")).tender, MARKET_GH, context())).toThrow("sale cannot complete: empty_sale");
    const unpaid = cartOf(100);
    expect(() => finaliseSale(unpaid, tenderFor(unpaid, new ScriptedAdapter("reject")).tender, MARKET_GH, context())).toThrow("sale cannot complete: balance_due");
  });
});

describe("buyer, store and fiscal block", () => {
  const stamp = { authority: "OTHER", sdcId: "SDC-9", signature: "SIG", qrPayload: "QR", stampedAt: 1769904000500 };

  test("a buyer travels in the document and the receipt, not the sale row", () => {
    const cart = cartOf(100);
    const buyer = { taxId: "P0012345678", name: "Kofi Ltd" };
    const sale = finaliseSale(cart, paidInCash(cart, 100), MARKET_GH, context({ buyer, storePhone: "0302 000 000" }));
    expect(sale.fiscal.buyer).toEqual(buyer);
    expect(sale.receipt(null, null)).toMatchObject({ buyer, store: { name: "Osu Market", taxId: "TIN C0001234567", phone: "0302 000 000" } });
    expect(JSON.stringify(sale.records.sale)).not.toContain("P0012345678");
  });

  test.each([
    { title: "stamped", market: MARKET_GH, stamp, counter: 7, fiscal: { authority: "GRA-EVAT", sdcId: "SDC-9", counter: 7, deviceId: "FD-01", pending: false } },
    { title: "not yet stamped", market: MARKET_GH, stamp: null, counter: null, fiscal: { authority: "GRA-EVAT", counter: null, deviceId: "FD-01", pending: true } },
    { title: "stamping off", market: selectMarket(false), stamp: null, counter: null, fiscal: undefined },
  ])("fiscal block: $title", ({ market, stamp, counter, fiscal }) => {
    const cart = cartOf(100);
    const receipt = finaliseSale(cart, paidInCash(cart, 100), market, context()).receipt(stamp, counter);
    if (fiscal) expect(receipt.fiscal).toMatchObject(fiscal);
    else expect(receipt).not.toHaveProperty("fiscal");
  });

  test("each receipt is a new model", () => {
    const cart = cartOf(100);
    const sale = finaliseSale(cart, paidInCash(cart, 100), MARKET_GH, context({ digitalReceiptBaseUrl: "https://r.example" }));
    const first = sale.receipt(null, null);
    first.lines[0]!.amount = 0;
    expect(sale.receipt(null, null).lines[0]!.amount).toBe(100);
    expect(first.digitalReceiptUrl).toBe("https://r.example/L01-20260131-000042");
  });
});

describe("every field", () => {
  const keysInOrder = (row: object, expected: object) => expect(Object.keys(row)).toEqual(Object.keys(expected));

  test("cash of 2000 against 1234: the rows, the document and the receipt", () => {
    const cart = cartOf(1234);
    const sale = finaliseSale(cart, paidInCash(cart, 2000), MARKET_GH, context({ training: true, receiptSeq: 1 }));
    const saleRow = {
      id: "line-1", store_id: "store-osu", terminal_id: "term-01", till_session_id: "till-1", employee_id: "emp-cashier",
      receipt_no: "L01-20260131-000001", business_date: "2026-01-31", kind: "sale", status: "completed", training_mode: 1,
      loyalty_member_id: null, original_sale_id: null, subtotal: 1234, discount_total: 0, tax_total: 206, rounding_adj: 0,
      total: 1234, tendered_total: 2000, change_given: 766, started_at: 1769900000000, completed_at: 1769903999999,
    };
    const lineRow = {
      id: "line-2", sale_id: "line-1", line_no: 1, product_id: "rice", parent_line_id: null, scanned_code: "code-rice",
      entry_method: "variable_barcode", description: "Product rice", qty_milli: 1000, weight_g: null, tare_g: null, unit_price: 1234,
      price_source: "variable_barcode", original_unit_price: null, override_by: null, tax_class_id: "STD", extended_amount: 1234,
      discount_amount: 0, tax_amount: 206, net_amount: 1234, age_verified_by: null, age_check_method: null, voided: 0,
      voided_at: null, voided_by: null, void_approved_by: null, created_at: NOON_2026_01_31,
    };
    const paymentRow = {
      id: "t-1", sale_id: "line-1", seq: 1, tender: "cash", status: "captured", requested_amount: 1234, approved_amount: 1234,
      idempotency_key: "t-2", processor_ref: null, auth_code: null, card_brand: null, pan_last4: null, emv_aid: null, stand_in: 0,
      receipt_lines: "[]", entry_mode: "local", verified_by: null, created_at: 1769903999999, updated_at: 1769903999999,
    };
    expect(sale.records.sale).toEqual(saleRow);
    keysInOrder(sale.records.sale, saleRow);
    expect(sale.records.lines).toEqual([lineRow]);
    keysInOrder(sale.records.lines[0]!, lineRow);
    expect(sale.records.payments).toEqual([paymentRow]);
    keysInOrder(sale.records.payments[0]!, paymentRow);
    expect(sale.records.taxes.map((t) => Object.keys(t))[0]).toEqual(["sale_id", "tax_rate_id", "rate_ppm", "taxable_amount", "tax_amount"]);

    const taxes = [
      { code: "VAT", ratePpm: 150000, amount: 154 },
      { code: "NHIL", ratePpm: 25000, amount: 26 },
      { code: "GETFL", ratePpm: 25000, amount: 26 },
    ];
    expect(sale.fiscal).toEqual({
      kind: "sale", saleId: "line-1", localReceiptNo: "L01-20260131-000001", deviceId: "FD-01", issuedAt: 1769903999999,
      currency: "GHS", sellerTaxId: "C0001234567",
      lines: [{ description: "Product rice", qtyMilli: 1000, unitPrice: 1234, gross: 1234, discount: 0, taxClass: "STD", taxes }],
      taxSummary: taxes.map((t) => ({ code: t.code, ratePpm: t.ratePpm, taxable: 1028, amount: t.amount })),
      total: 1234,
      payments: [{ kind: "cash", amount: 1234 }],
    });

    expect(sale.receipt(null, null)).toEqual({
      store: { name: "Osu Market", addressLines: ["12 Oxford Street", "Accra"], taxId: "TIN C0001234567" },
      receiptNo: "L01-20260131-000001", terminalCode: "L01", cashierName: "Ama", completedAt: 1769903999999,
      timezone: "Africa/Accra", currency: "GHS", locale: "en-GH", kind: "sale",
      lines: [{ description: "RICE", qtyMilli: 1000, sellUnit: "each", unitPrice: 1234, amount: 1234, discounts: [], taxCode: "A" }],
      subtotal: 1234, discountTotal: 0,
      taxes: [
        { code: "A", name: "VAT", ratePpm: 150000, taxable: 1028, amount: 154 },
        { code: "A", name: "NHIL", ratePpm: 25000, taxable: 1028, amount: 26 },
        { code: "A", name: "GETFund Levy", ratePpm: 25000, taxable: 1028, amount: 26 },
      ],
      taxInclusive: true, roundingAdj: 0, total: 1234,
      payments: [{ label: "Cash", amount: 2000 }],
      change: 766, savingsTotal: 0, footerLines: ["Thank you for shopping with us!"], training: true,
      fiscal: { authority: "GRA-EVAT", counter: null, deviceId: "FD-01", pending: true },
    });
  });

  test("a stamped receipt carries every stamp field; a market without an authority names the stamp's", () => {
    const stamp = { authority: "OTHER", sdcId: "SDC-9", signature: "SIG", qrPayload: "QR", stampedAt: 1769904000500 };
    const market = { ...MARKET_GH, fiscal: { ...MARKET_GH.fiscal, authority: "" } };
    const cart = cartOf(100);
    const sale = finaliseSale(cart, paidInCash(cart, 100), market, context({ sellerTaxId: "" }));
    expect(sale.receipt(stamp, 7).fiscal).toEqual({ authority: "OTHER", sdcId: "SDC-9", signature: "SIG", qrPayload: "QR", stampedAt: 1769904000500, counter: 7, deviceId: "FD-01", pending: false });
    expect(sale.receipt(null, 8).fiscal).toEqual({ authority: "", counter: 8, deviceId: "FD-01", pending: true });
    expect(sale.receipt(null, null).store).toEqual({ name: "Osu Market", addressLines: ["12 Oxford Street", "Accra"] });
  });

  test("member, override, age check and weight reach the rows", () => {
    const cart = makeCart();
    const beer = add(cart, "beer");
    add(cart, "tomato", { weightG: 500 });
    cart.overridePrice(beer.id, 1200, "cashier entry", cashier, supervisor);
    cart.verifyAge("dob_entry", cashier, "1990-01-01");
    cart.setMember("m-9");
    const total = cart.totals().total;
    const sale = finaliseSale(cart, paidInCash(cart, total), MARKET_GH, context());
    expect(sale.records.sale.loyalty_member_id).toBe("m-9");
    expect(sale.records.lines.map((l) => [l.product_id, l.parent_line_id, l.price_source, l.original_unit_price, l.override_by, l.age_verified_by, l.age_check_method, l.weight_g, l.entry_method])).toEqual([
      ["beer", null, "override", 1500, "emp-super", "emp-cashier", "dob_entry", null, "scan"],
      ["bottle", beer.id, "list", null, null, null, null, null, "scan"],
      ["tomato", null, "list", null, null, null, null, 500, "variable_barcode"],
    ]);
    expect(sale.receipt(null, null).lines.map((l) => [l.description, l.sellUnit, l.taxCode])).toEqual([
      ["BEER", "each", "A"],
      ["BOTTLE", "each", "E"],
      ["TOMATO", "kg", "A"],
    ]);
  });
});
