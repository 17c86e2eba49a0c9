// A completed sale as the refund arithmetic sees it, assembled from the rows the service read.
import { allocateLargestRemainder } from "../core/pricing/money";
import { tenderLabel } from "./refundArithmetic";
import type { PaymentRead, ReturnedSoFar, SaleHead, SaleLineRead, SaleTaxRate } from "./refundReads";
import type { RefundableLine, RefundableReceipt, RefundRequest, TaxComponentAmount, UnsettledRefund } from "./refundTypes";
import type { RefundRequestRow } from "./refundRequests";

/** The tax class of a sale's tax row; a rate gone from the rate table names it before its ":". */
export const taxRowClass = (row: SaleTaxRate): string => row.class_code ?? row.tax_rate_id.split(":")[0]!;

/** The line's tax spread over the positive rates of its class, weighted by rate. */
export function lineTaxComponents(taxClass: string, tax: number, rows: readonly SaleTaxRate[]): TaxComponentAmount[] {
  const own = rows.filter((r) => taxRowClass(r) === taxClass && r.rate_ppm > 0);
  if (own.length === 0 || tax === 0) return [];
  const shares = allocateLargestRemainder(tax, own.map((r) => r.rate_ppm));
  return own.map((r, i) => ({ code: r.component_code ?? "VAT", amount: shares[i]! }));
}

export interface SaleReads {
  head: SaleHead;
  lines: SaleLineRead[];
  taxes: SaleTaxRate[];
  returned: Map<string, ReturnedSoFar>;
  payments: PaymentRead[];
  refundedByPayment: Map<string, number>;
  sdcId: string | null;
  unsettled: RefundRequestRow[];
  /** The paid-back answers this page keeps that the database refused, by request: each one's reference. */
  held: ReadonlyMap<string, string>;
  /** The requests whose paid-back answer this page kept while the database refused it, recorded since or not. */
  keptHere: ReadonlySet<string>;
  /** The requests of `unsettled` whose kept answer this read recorded. */
  recordedNow: string[];
}

export function buildRefundableReceipt(reads: SaleReads): RefundableReceipt {
  const { head } = reads;
  // Deposit lines hang under their item and are never refundable on their own.
  const lines = reads.lines
    .filter((l) => l.parent_line_id === null)
    .map((l): RefundableLine => {
      const returned = reads.returned.get(l.id);
      return {
        lineId: l.id,
        lineNo: l.line_no,
        productId: l.product_id,
        description: l.description,
        taxClass: l.tax_class_id,
        qtyMilli: l.qty_milli,
        unitPrice: l.unit_price,
        sellUnit: l.sell_unit ?? "each",
        payable: l.net_amount,
        tax: l.tax_amount,
        taxComponents: lineTaxComponents(l.tax_class_id, l.tax_amount, reads.taxes),
        returnable: l.returnable !== 0,
        voided: l.voided !== 0,
        refundedQtyMilli: returned?.qty ?? 0,
        refundedAmount: returned?.amount ?? 0,
        refundedTax: returned?.tax ?? 0,
      };
    });
  return {
    saleId: head.id,
    receiptNo: head.receipt_no,
    completedAt: head.completed_at,
    total: head.total,
    training: head.training_mode !== 0,
    fiscalSdcId: reads.sdcId,
    lines,
    payments: reads.payments.map((p) => ({
      paymentId: p.id,
      kind: p.tender,
      amount: p.approved_amount,
      ...(p.processor_ref !== null && p.processor_ref !== "" && { reference: p.processor_ref }),
      refunded: reads.refundedByPayment.get(p.id) ?? 0,
      label: tenderLabel(p.tender),
    })),
    unsettled: unsettledRefunds(reads.unsettled, reads.held, reads.keptHere),
    ...(reads.recordedNow.length > 0 && { answersRecorded: reads.recordedNow }),
  };
}

/** The requests grouped by the refund they belong to, in the order the refunds were first asked. */
function unsettledRefunds(rows: readonly RefundRequestRow[], held: ReadonlyMap<string, string>, keptHere: ReadonlySet<string>): UnsettledRefund[] {
  const refunds = new Map<string, UnsettledRefund>();
  for (const q of rows) {
    const refund = refunds.get(q.refund_id) ?? { refundId: q.refund_id, asked: null, requests: [], written: q.refund_written !== 0 };
    refunds.set(q.refund_id, refund);
    refund.asked ??= askedRefund(q.request_json);
    refund.requests.push({
      requestId: q.id,
      tender: q.tender,
      label: tenderLabel(q.tender),
      amount: q.amount,
      originalPaymentId: q.original_payment_id,
      requestedAt: q.requested_at,
      idempotencyKey: q.idempotency_key,
      approverName: q.approver_name,
      outcome: q.outcome,
      providerRef: q.provider_ref,
      // Open, the conflict stands against the request as recorded: a paid-back record was declined.
      conflict: q.conflict_at === null ? null : { said: q.outcome === "refunded" ? "declined" : "paid_back", providerRef: q.conflict_ref, at: q.conflict_at },
      // Kept for a request settled meanwhile, it is recorded against that settling, never shown over it.
      heldRef: q.outcome === "asked" ? (held.get(q.id) ?? null) : null,
      answerKept: keptHere.has(q.id),
    });
  }
  return [...refunds.values()];
}

/** The refund as the lane stored it with its claim; a text that does not read as one counts as not kept. */
function askedRefund(json: string | null): RefundRequest | null {
  if (json === null) return null;
  try {
    const parsed: unknown = JSON.parse(json);
    return typeof parsed === "object" && parsed !== null && Array.isArray((parsed as RefundRequest).lines) ? (parsed as RefundRequest) : null;
  } catch {
    return null;
  }
}
