import type { MarketProfile } from "../pricing/market";
import type { TaxSummaryRow } from "../tax/taxEngine";
import { businessDate } from "./calendar";
import type { Cart } from "./cart";
import type { CartLine, LineTotals } from "./cartTypes";
import { buildReceipt } from "./receiptModel";
import { receiptNumber } from "./receiptNumber";
import type { SaleCompletionContext } from "./saleCompletionContext";
import type {
  FiscalDocument,
  FiscalStamp,
  LineDiscountRow,
  PaymentRow,
  ReceiptModel,
  SaleLineRow,
  SaleRecords,
  SaleTaxRow,
} from "./saleRecordTypes";
import type { TenderSet } from "./tenderSet";
import type { TenderLine } from "./tenderTypes";

export interface FinalisedSale {
  records: SaleRecords;
  fiscal: FiscalDocument;
  receipt(stamp: FiscalStamp | null, counter: number | null): ReceiptModel;
}

const LOCAL_TENDERS = new Set(["cash", "voucher", "store_credit"]);

/** Everything a paid cart leaves behind, taken from the cart's totals and the tender set as shown. */
export function finaliseSale(cart: Cart, tender: TenderSet, market: MarketProfile, context: SaleCompletionContext): FinalisedSale {
  const verdict = tender.canComplete();
  if (!verdict.ok) throw new Error(`sale cannot complete: ${verdict.reason}`);

  const totals = cart.totals();
  const date = businessDate(context.completedAt, market.timezone);
  const receiptNo = receiptNumber(context.receiptPrefix, date, context.receiptSeq);
  const credited = tender.tenders.filter((t) => t.status === "captured" || t.status === "partial");
  const active = cart.activeLines;
  const lt = (line: CartLine) => totals.lines.get(line.id);

  const records: SaleRecords = {
    sale: {
      id: cart.id,
      store_id: context.storeId,
      terminal_id: context.terminalId,
      till_session_id: context.tillSessionId,
      employee_id: context.employeeId,
      receipt_no: receiptNo,
      business_date: date,
      kind: "sale",
      status: "completed",
      training_mode: context.training ? 1 : 0,
      loyalty_member_id: cart.member ?? null,
      original_sale_id: null,
      subtotal: totals.subtotal,
      discount_total: totals.discountTotal,
      tax_total: totals.taxTotal,
      rounding_adj: tender.rounding,
      total: tender.total,
      tendered_total: credited.reduce((sum, t) => sum + (t.tendered ?? t.amount), 0),
      change_given: tender.change,
      started_at: context.startedAt,
      completed_at: context.completedAt,
    },
    lines: cart.allLines.map((line) => saleLineRow(cart.id, line, lt(line))),
    lineDiscounts: active.flatMap((line) => discountRows(line.id, lt(line)!)),
    taxes: totals.taxSummary.map(
      (row): SaleTaxRow => ({
        sale_id: cart.id,
        tax_rate_id: context.taxRateId(row.taxClass, row.componentCode),
        rate_ppm: row.ratePpm,
        taxable_amount: row.taxable,
        tax_amount: row.amount,
      }),
    ),
    payments: credited.map((t) => paymentRow(cart.id, t, context.completedAt)),
  };

  const fiscal: FiscalDocument = {
    kind: "sale",
    saleId: cart.id,
    localReceiptNo: receiptNo,
    deviceId: context.fiscalDeviceId,
    issuedAt: context.completedAt,
    currency: market.currency,
    sellerTaxId: context.sellerTaxId,
    ...(context.buyer !== undefined && { buyer: { ...context.buyer } }),
    lines: active.map((line) => {
      const t = lt(line)!;
      return {
        description: line.description,
        qtyMilli: line.qtyMilli,
        unitPrice: line.unitPrice,
        gross: t.payable,
        discount: t.discount,
        taxClass: line.taxClass,
        taxes: t.taxComponents.map((c) => ({ code: c.code, ratePpm: summaryRate(totals.taxSummary, line.taxClass, c.code), amount: c.amount })),
      };
    }),
    taxSummary: totals.taxSummary
      .filter((row) => row.componentCode !== null)
      .map((row) => ({ code: row.componentCode!, ratePpm: row.ratePpm, taxable: row.taxable, amount: row.amount })),
    total: tender.total,
    payments: credited.map((t) => ({ kind: t.kind, amount: t.amount })),
  };

  const receiptInput = structuredClone({
    receiptNo,
    lines: active.map((line) => ({ line, totals: lt(line)! })),
    totals: { subtotal: totals.subtotal, discountTotal: totals.discountTotal, taxSummary: totals.taxSummary, promoApplications: totals.promoApplications },
    tender: { rounding: tender.rounding, total: tender.total, change: tender.change, credited },
  });
  return {
    records,
    fiscal,
    receipt: (stamp, counter) => buildReceipt(receiptInput, market, context, stamp, counter),
  };
}

function saleLineRow(saleId: string, line: CartLine, t: LineTotals | undefined): SaleLineRow {
  return {
    id: line.id,
    sale_id: saleId,
    line_no: line.lineNo,
    product_id: line.productId,
    parent_line_id: line.parentLineId ?? null,
    scanned_code: line.scannedCode ?? null,
    entry_method: line.entry,
    description: line.description,
    qty_milli: line.qtyMilli,
    weight_g: line.weightG ?? null,
    tare_g: null,
    unit_price: line.unitPrice,
    price_source: line.priceSource,
    original_unit_price: line.originalUnitPrice ?? null,
    override_by: line.overrideBy ?? null,
    tax_class_id: line.taxClass,
    extended_amount: t?.extended ?? 0,
    discount_amount: t?.discount ?? 0,
    tax_amount: t?.tax ?? 0,
    net_amount: t?.payable ?? 0,
    age_verified_by: line.ageVerifiedBy ?? null,
    age_check_method: line.ageCheckMethod ?? null,
    voided: line.voided ? 1 : 0,
    voided_at: line.voidedAt ?? null,
    voided_by: line.voidedBy ?? null,
    void_approved_by: line.voidApprovedBy ?? null,
    created_at: line.createdAt,
  };
}

function discountRows(lineId: string, t: LineTotals): LineDiscountRow[] {
  return t.discounts.map((d, i) => ({
    id: `${lineId}-d${i}`,
    sale_line_id: lineId,
    promotion_id: d.kind === "promotion" ? d.promotionId : null,
    coupon_code: null,
    kind: d.kind === "promotion" ? "promotion" : "manual_amt",
    amount: d.amount,
    label: d.label,
    approved_by: null,
  }));
}

function paymentRow(saleId: string, t: TenderLine, at: number): PaymentRow {
  return {
    id: t.id,
    sale_id: saleId,
    seq: t.seq,
    tender: t.kind,
    status: t.status,
    requested_amount: t.requested,
    approved_amount: t.amount,
    idempotency_key: t.idempotencyKey,
    processor_ref: t.reference ?? null,
    auth_code: t.authCode ?? null,
    card_brand: null,
    pan_last4: t.panLast4 ?? null,
    emv_aid: null,
    stand_in: 0,
    receipt_lines: JSON.stringify(t.receiptLines ?? []),
    entry_mode: t.entryMode ?? (LOCAL_TENDERS.has(t.kind) ? "local" : "integrated"),
    verified_by: t.verifiedBy ?? null,
    created_at: at,
    updated_at: at,
  };
}

function summaryRate(summary: readonly TaxSummaryRow[], taxClass: string, code: string): number {
  return summary.find((row) => row.taxClass === taxClass && row.componentCode === code)?.ratePpm ?? 0;
}
