import type { PaymentRequest } from "../sale/paymentTypes";
import type { ParkedState } from "./parkedState";

export type ParkedStatus = "pending" | "attention" | "confirmed" | "failed" | "cancelled";

/** A pending_confirmation row as the database answers it. */
export interface PendingRow {
  sale_id: string;
  payment_id: string;
  tender: string;
  amount: number;
  request_json: string;
  state_json: string;
  status: ParkedStatus;
  attempts: number;
  next_check_at: number;
  expires_at: number;
  created_at: number;
  created_by: string;
  resolved_at: number | null;
  resolved_by: string | null;
  receipt_no: string | null;
  detail: string | null;
  created_by_name?: string | null;
  [column: string]: unknown;
}

export interface PendingView {
  saleId: string;
  paymentId: string;
  tender: string;
  amount: number;
  status: ParkedStatus;
  attempts: number;
  detail: string | null;
  createdAt: number;
  createdBy: string;
  nextCheckAt: number;
  expiresAt: number;
  receiptNo: string | null;
  wallet: string | null;
  itemCount: number;
}

export const PENDING_BACKOFF_MS: readonly number[] = [5000, 10000, 20000, 40000, 60000];

/** The pause before check n: the list's n-th entry, its last for larger n, a minute without a list. */
export function wait(n: number, backoffMs: readonly number[] = PENDING_BACKOFF_MS): number {
  if (backoffMs.length === 0) return 60000;
  return backoffMs[Math.min(n, backoffMs.length - 1)]!;
}

export const requestOf = (row: PendingRow) => JSON.parse(row.request_json) as PaymentRequest;
export const parkedOf = (row: PendingRow) => JSON.parse(row.state_json) as ParkedState;

/** "MTN 024*****567": enough of the wallet for the cashier to recognise it. */
export function maskWallet(request: PaymentRequest): string | null {
  const wallet = request.wallet;
  if (!wallet) return null;
  const digits = wallet.msisdn;
  return `${wallet.network} 0${digits.slice(3, 5)}*****${digits.slice(-3)}`;
}

export function pendingView(row: PendingRow): PendingView {
  const parked = parkedOf(row);
  return {
    saleId: row.sale_id,
    paymentId: row.payment_id,
    tender: row.tender,
    amount: row.amount,
    status: row.status,
    attempts: row.attempts,
    detail: row.detail,
    createdAt: row.created_at,
    createdBy: row.created_by_name ?? row.created_by,
    nextCheckAt: row.next_check_at,
    expiresAt: row.expires_at,
    receiptNo: row.receipt_no,
    wallet: maskWallet(requestOf(row)),
    itemCount: parked.cart.lines.filter((l) => !l.voided).length,
  };
}
