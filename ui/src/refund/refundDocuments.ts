// What a refund shows outside the database: the credit note stamped by the fiscal authority and
// the refund receipt, both with positive amounts.
import type { MarketProfile } from "../core/pricing/market";
import type { SaleContext } from "../core/sale/saleContext";
import { fiscalBlock } from "../core/sale/receiptModel";
import type { FiscalDocument, FiscalStamp, ReceiptModel } from "../core/sale/saleRecordTypes";
import { tenderLabel } from "./refundArithmetic";
import type { SaleTaxRate } from "./refundReads";
import type { RefundableReceipt, RefundApproval, RefundPayment, RefundQuote, RefundRequest } from "./refundTypes";

export interface RefundDocumentInput {
  receipt: RefundableReceipt;
  quote: RefundQuote;
  request: RefundRequest;
  approval: RefundApproval;
  payments: RefundPayment[];
  refundId: string;
  at: number;
  receiptNo: string;
  taxRows: SaleTaxRate[];
  ctx: SaleContext;
  market: MarketProfile;
}

const RECEIPT_DESCRIPTION_CHARS = 24;

/** The rate of a component code: the first of the refunded sale's rates with that code. */
const rateOf = (taxRows: readonly SaleTaxRate[], code: string) => taxRows.find((r) => r.component_code === code)?.rate_ppm ?? 0;

/** Minor units as cedis with two decimals, without going through floating point. */
const plainAmount = (minor: number) => `${Math.trunc(minor / 100)}.${String(minor % 100).padStart(2, "0")}`;

export function creditNote(input: RefundDocumentInput): FiscalDocument {
  const { quote, receipt, ctx, taxRows } = input;
  const original = (lineId: string) => receipt.lines.find((l) => l.lineId === lineId)!;
  const taxable = quote.subtotal - quote.tax;
  return {
    kind: "refund",
    saleId: input.refundId,
    localReceiptNo: input.receiptNo,
    deviceId: ctx.fiscalDeviceId,
    issuedAt: input.at,
    currency: input.market.currency,
    sellerTaxId: ctx.sellerTaxId,
    lines: quote.lines.map((q) => {
      const line = original(q.lineId);
      return {
        description: line.description,
        qtyMilli: q.qtyMilli,
        unitPrice: line.unitPrice,
        gross: q.amount,
        discount: 0,
        taxClass: line.taxClass,
        taxes: q.taxComponents.map((c) => ({ code: c.code, ratePpm: rateOf(taxRows, c.code), amount: c.amount })),
      };
    }),
    taxSummary: quote.taxByCode.map((t) => ({ code: t.code, ratePpm: rateOf(taxRows, t.code), taxable, amount: t.amount })),
    total: quote.subtotal,
    payments: input.payments.map((p) => ({ kind: p.kind, amount: p.amount })),
    ...(receipt.fiscalSdcId !== null && { original: { localReceiptNo: receipt.receiptNo, sdcId: receipt.fiscalSdcId } }),
  };
}

export function refundReceiptModel(input: RefundDocumentInput, stamp: FiscalStamp | null, counter: number | null): ReceiptModel {
  const { quote, receipt, request, ctx, market, taxRows } = input;
  const original = (lineId: string) => receipt.lines.find((l) => l.lineId === lineId)!;
  const taxable = quote.subtotal - quote.tax;
  const footerLines = [
    `Refund of receipt ${receipt.receiptNo}`,
    ...(quote.restockingFee > 0 ? [`Restocking fee kept: ${plainAmount(quote.restockingFee)}`] : []),
    ...(quote.adjustment > 0 ? [`Adjustment kept: ${plainAmount(quote.adjustment)} (${request.adjustmentReason})`] : []),
    `Reason: ${request.reason}`,
    `Approved by ${input.approval.approver.employeeId}`,
    ...ctx.footerLines,
  ];
  const fiscal = fiscalBlock(market, ctx, stamp, counter);
  return {
    store: {
      name: ctx.storeName,
      addressLines: [...ctx.storeAddress],
      ...(ctx.sellerTaxId !== "" && { taxId: `TIN ${ctx.sellerTaxId}` }),
      ...(ctx.storePhone !== "" && { phone: ctx.storePhone }),
    },
    receiptNo: input.receiptNo,
    terminalCode: ctx.terminalCode,
    cashierName: input.approval.cashierName,
    completedAt: input.at,
    timezone: market.timezone,
    currency: market.currency,
    locale: market.locale,
    kind: "return",
    lines: quote.lines.map((q) => {
      const line = original(q.lineId);
      return {
        description: line.description.slice(0, RECEIPT_DESCRIPTION_CHARS),
        qtyMilli: q.qtyMilli,
        sellUnit: line.sellUnit,
        unitPrice: line.unitPrice,
        amount: q.amount,
        discounts: [],
      };
    }),
    subtotal: quote.subtotal,
    discountTotal: 0,
    // Refund tax comes only from positive rates, which are all of the standard class ("A").
    taxes: quote.taxByCode.map((t) => ({
      code: "A",
      name: t.code === "GETFL" ? "GETFund Levy" : t.code,
      ratePpm: rateOf(taxRows, t.code),
      taxable,
      amount: t.amount,
    })),
    taxInclusive: market.tax.pricesIncludeTax,
    roundingAdj: 0,
    total: quote.payout,
    payments: input.payments.map((p) => ({ label: `${tenderLabel(p.kind)} refund`, amount: p.amount })),
    change: 0,
    savingsTotal: 0,
    footerLines,
    training: ctx.training,
    ...(fiscal !== undefined && { fiscal }),
  };
}
