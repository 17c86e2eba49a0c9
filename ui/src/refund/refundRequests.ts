// The electronic refunds asked of a terminal or provider (table refund_request): storing one is the
// claim on the sale, and the database refuses it while another refund of the sale is unsettled.
import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import { insertStatement } from "../core/db/statements";
import type { RefundRequest as AdapterRefundRequest } from "../core/sale/paymentTypes";
import type { RefundRequest, RequestOutcome } from "./refundTypes";

/** The guards' refusals, as the database words them. */
export const CLAIM_UNSETTLED = "another electronic refund of this sale is not settled";
export const CLAIM_EXCEEDS_PAYMENT = "refund exceeds what is left of the payment";
export const RETURN_EXCEEDS_SOLD = "return exceeds what is left of the sold line";
export const ALREADY_SETTLED = "a refund request changes only its outcome, once";
export const CONFLICT_OPEN = "a terminal's late answer on a refund of this sale waits for a supervisor";
export const CONFLICT_SETTLED = "a refund conflict is settled once";

export interface RefundRequestRow {
  id: string;
  refund_id: string;
  original_sale_id: string;
  original_payment_id: string | null;
  tender: string;
  provider: string | null;
  amount: number;
  idempotency_key: string;
  employee_id: string | null;
  approver_id: string | null;
  requested_at: number;
  request_json: string | null;
  outcome: RequestOutcome;
  provider_ref: string | null;
  approver_name: string | null;
  /** Set while a terminal's late answer conflicts with the request's record: when it came. */
  conflict_at: number | null;
  conflict_ref: string | null;
  /** 1 when the return of the request's refund is written. */
  refund_written: number;
}

export interface Claim {
  asked: AdapterRefundRequest;
  originalSaleId: string;
  originalPaymentId: string | null;
  provider: string;
  employeeId: string;
  approverId: string;
  request: RefundRequest;
  at: number;
}

export function claimStatement(c: Claim): Statement {
  return insertStatement("refund_request", {
    id: c.asked.paymentId,
    refund_id: c.asked.saleId,
    original_sale_id: c.originalSaleId,
    original_payment_id: c.originalPaymentId,
    tender: c.asked.tender,
    provider: c.provider,
    amount: c.asked.amountMinor,
    idempotency_key: c.asked.idempotencyKey,
    employee_id: c.employeeId,
    approver_id: c.approverId,
    requested_at: c.at,
    request_json: JSON.stringify(c.request),
    outcome: "asked",
  });
}

/**
 * Records what the terminal or provider answered. It matches the request whatever its state, and
 * requests are never deleted, so it never matches no row: the database refuses it for a request
 * settled meanwhile (`ALREADY_SETTLED`), and its batch writes nothing.
 */
export function answerStatement(id: string, outcome: Exclude<RequestOutcome, "asked">, providerRef: string | null, at: number): Statement {
  return {
    sql: "UPDATE refund_request SET outcome = ?, provider_ref = COALESCE(?, provider_ref), settled_at = ? WHERE id = ?",
    params: [outcome, providerRef, at, id],
  };
}

/**
 * A supervisor's record of what the terminal's own records show. Like `answerStatement` it matches a
 * settled request too, so the database refuses a second settling (another page's), unless it settles
 * an open conflict as paid back.
 */
export function settleStatement(id: string, outcome: "refunded" | "not_refunded", settledBy: string, at: number, providerRef: string | null = null): Statement {
  return {
    sql: "UPDATE refund_request SET outcome = ?, provider_ref = COALESCE(?, provider_ref), settled_by = ?, settled_at = ? WHERE id = ?",
    params: [outcome, providerRef, settledBy, at, id],
  };
}

/** A terminal's answer that contradicts the request's record, `recordedAs`; the database checks that record. */
export function conflictStatement(row: Pick<RefundRequestRow, "id" | "refund_id" | "original_sale_id">, recordedAs: RequestOutcome, providerRef: string | null, at: number): Statement {
  return insertStatement("refund_conflict", {
    request_id: row.id,
    refund_id: row.refund_id,
    original_sale_id: row.original_sale_id,
    provider_ref: providerRef,
    recorded_as: recordedAs,
    answered_at: at,
  });
}

/** A supervisor's finding on a conflict; the database refuses a second one (`CONFLICT_SETTLED`). */
export function settleConflictStatement(requestId: string, resolution: "paid_back" | "not_paid_back", settledBy: string, at: number): Statement {
  return { sql: "UPDATE refund_conflict SET resolution = ?, resolved_by = ?, resolved_at = ? WHERE request_id = ?", params: [resolution, settledBy, at, requestId] };
}

/**
 * Every request of the sale's refunds that may have paid money back with no return written for
 * them (a request asked or paid back), or that a terminal's late answer conflicts with, settled
 * ones included, in the order they were asked: two asked within one tick of the clock keep the
 * order they were stored in.
 */
export function readUnsettled(db: DatabaseClient, saleId: string): Promise<RefundRequestRow[]> {
  return db.all<RefundRequestRow & Record<string, unknown>>(
    "SELECT q.*, e.display_name AS approver_name, c.answered_at AS conflict_at, c.provider_ref AS conflict_ref, " +
      "EXISTS (SELECT 1 FROM sale w WHERE w.id = q.refund_id) AS refund_written " +
      "FROM refund_request q LEFT JOIN employee e ON e.id = q.approver_id " +
      "LEFT JOIN refund_conflict c ON c.request_id = q.id AND c.resolution IS NULL " +
      "WHERE q.original_sale_id = ? AND q.refund_id IN (SELECT u.refund_id FROM refund_request u WHERE u.original_sale_id = ? " +
      "AND u.outcome IN ('asked', 'refunded') AND NOT EXISTS (SELECT 1 FROM sale r WHERE r.id = u.refund_id) " +
      "UNION SELECT o.refund_id FROM refund_conflict o WHERE o.original_sale_id = ? AND o.resolution IS NULL) " +
      "ORDER BY q.requested_at, q.rowid",
    [saleId, saleId, saleId],
  );
}

/** The adapter's request as it was sent, rebuilt from the row, for a lookup under its key. */
export function askedOf(row: RefundRequestRow, currency: string): AdapterRefundRequest {
  return {
    paymentId: row.id,
    saleId: row.refund_id,
    idempotencyKey: row.idempotency_key,
    amountMinor: row.amount,
    currency,
    tender: row.tender,
    allowPartial: false,
  };
}
