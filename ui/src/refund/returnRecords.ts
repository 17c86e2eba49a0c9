// The rows one executed refund leaves: a sale of kind "return" with negative amounts, lines that
// point at the lines they return, tax rows, payment rows that point at the payments they pay
// back, stock movements (none for a training sale), the outbox row and the closing audit entry.
import type { AuditEntry } from "../core/db/auditLog";
import type { Statement } from "../core/db/databaseClient";
import type { NewId } from "../core/db/ids";
import { insertStatement } from "../core/db/statements";
import type { SaleTaxRow } from "../core/sale/saleRecordTypes";
import { taxRowClass } from "./refundableReceipt";
import type { RefundDocumentInput } from "./refundDocuments";
import type { RefundApproval } from "./refundTypes";

/** Negated without a negative zero, so a zero amount reads back as it was written. */
const minus = (n: number) => 0 - n;

export interface ReturnInput extends RefundDocumentInput {
  businessDate: string;
  /** The stamp of the sale row and its outbox row. */
  hlc: string;
}

export interface ReturnRecords {
  sale: Record<string, unknown>;
  lines: Array<Record<string, unknown> & { id: string }>;
  taxes: SaleTaxRow[];
  payments: Record<string, unknown>[];
  stock: Record<string, unknown>[];
  /** The domain rows and the outbox row, in foreign-key order. */
  statements: Statement[];
  completed: AuditEntry;
}

/** An audit entry of one refund: by the cashier, approved by the supervisor, about the return. */
export function refundEntry(action: string, approval: RefundApproval, refundId: string, detail: Record<string, unknown>): AuditEntry {
  return { action, employeeId: approval.cashier.employeeId, approverId: approval.approver.employeeId, entityType: "sale", entityId: refundId, detail };
}

export function buildReturnRecords(input: ReturnInput, ids: { newId: NewId; tick: () => string }): ReturnRecords {
  const { receipt, quote, request, approval, refundId, at, ctx } = input;
  const returned = (lineId: string) => receipt.lines.find((l) => l.lineId === lineId)!;
  const sale = {
    id: refundId,
    store_id: ctx.storeId,
    terminal_id: ctx.terminalId,
    till_session_id: approval.tillSessionId,
    employee_id: approval.cashier.employeeId,
    receipt_no: input.receiptNo,
    business_date: input.businessDate,
    kind: "return",
    status: "completed",
    training_mode: receipt.training ? 1 : 0,
    original_sale_id: receipt.saleId,
    subtotal: minus(quote.subtotal),
    discount_total: 0,
    tax_total: minus(quote.tax),
    rounding_adj: 0,
    total: minus(quote.payout),
    tendered_total: minus(quote.payout),
    change_given: 0,
    adjustment_total: quote.restockingFee + quote.adjustment,
    refund_reason: request.reason.trim(),
    void_approved_by: approval.approver.employeeId,
    started_at: at,
    completed_at: at,
    hlc: input.hlc,
  };
  const lines = quote.lines.map((q, i) => {
    const original = returned(q.lineId);
    return {
      id: ids.newId(),
      sale_id: refundId,
      line_no: i + 1,
      product_id: original.productId,
      parent_line_id: null,
      scanned_code: null,
      entry_method: "manual",
      description: original.description,
      qty_milli: minus(q.qtyMilli),
      weight_g: null,
      tare_g: null,
      unit_price: original.unitPrice,
      price_source: "list",
      original_unit_price: null,
      override_by: null,
      tax_class_id: original.taxClass,
      extended_amount: minus(q.amount),
      discount_amount: 0,
      tax_amount: minus(q.tax),
      net_amount: minus(q.amount),
      age_verified_by: null,
      age_check_method: null,
      voided: 0,
      voided_at: null,
      voided_by: null,
      void_approved_by: null,
      created_at: at,
      original_line_id: q.lineId,
    };
  });
  const taxes = returnTaxRows(input);
  const payments = input.payments.map((p, i) => ({
    id: ids.newId(),
    sale_id: refundId,
    seq: i + 1,
    tender: p.kind,
    status: "captured",
    requested_amount: minus(p.amount),
    approved_amount: minus(p.amount),
    idempotency_key: ids.newId(),
    processor_ref: p.ref,
    auth_code: null,
    card_brand: null,
    pan_last4: null,
    emv_aid: null,
    stand_in: 0,
    receipt_lines: JSON.stringify(p.providerRef ? [`Refund ref ${p.providerRef}`] : []),
    entry_mode: p.entry,
    verified_by: approval.approver.employeeId,
    created_at: at,
    updated_at: at,
  }));
  // The refund of a training sale puts back no stock, as its sale took none.
  const stock = request.restock && !receipt.training
    ? quote.lines.map((q, i) => ({
        id: ids.newId(),
        product_id: returned(q.lineId).productId,
        qty_delta_milli: q.qtyMilli,
        reason: "return",
        ref_id: lines[i]!.id,
        at,
        hlc: ids.tick(),
        synced: 0,
      }))
    : [];
  // The outbox row last: the schema seals the return there, and refuses anything added to it after.
  const statements: Statement[] = [
    insertStatement("sale", sale),
    ...lines.map((r) => insertStatement("sale_line", r)),
    ...taxes.map((r) => insertStatement("sale_tax", r)),
    ...payments.map((r) => insertStatement("payment", r)),
    ...stock.map((r) => insertStatement("stock_movement", r)),
    insertStatement("outbox", {
      stream: "refund",
      entity_id: refundId,
      payload_json: JSON.stringify({ sale, lines, taxes, payments, stock }),
      hlc: input.hlc,
      created_at: at,
      next_try_at: at,
    }),
  ];
  const completed = refundEntry("refund.completed", approval, refundId, {
    original: receipt.receiptNo,
    receiptNo: input.receiptNo,
    lines: quote.lines.map((q) => ({ line: q.lineId, qty: q.qtyMilli, amount: q.amount })),
    goods: quote.subtotal,
    fee: quote.restockingFee,
    adjustment: quote.adjustment,
    payout: quote.payout,
    tenders: input.payments.map((p) => [p.kind, p.amount]),
    reason: request.reason,
    restock: request.restock,
  });
  return { sale, lines, taxes, payments, stock, statements, completed };
}

/**
 * One row per tax rate of the refunded sale whose class a returned line has, each carrying the
 * class's whole taxable amount as the sale's own rows do.
 */
function returnTaxRows({ quote, receipt, refundId, taxRows }: ReturnInput): SaleTaxRow[] {
  const classOf = (lineId: string) => receipt.lines.find((l) => l.lineId === lineId)!.taxClass;
  const rows: SaleTaxRow[] = [];
  for (const row of taxRows) {
    const ofClass = quote.lines.filter((q) => classOf(q.lineId) === taxRowClass(row));
    if (ofClass.length === 0) continue;
    const gross = ofClass.reduce((s, q) => s + q.amount, 0);
    const taxSum = ofClass.reduce((s, q) => s + q.tax, 0);
    const componentSum =
      row.component_code === null
        ? 0
        : ofClass.reduce((s, q) => s + (q.taxComponents.find((c) => c.code === row.component_code)?.amount ?? 0), 0);
    rows.push({ sale_id: refundId, tax_rate_id: row.tax_rate_id, rate_ppm: row.rate_ppm, taxable_amount: minus(gross - taxSum), tax_amount: minus(componentSum) });
  }
  return rows;
}
