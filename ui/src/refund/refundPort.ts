// The refund screen's port, declared beside it; the boot implements it.
import type { RefundService } from "./refundService";
import type { QuoteResult, RefundRequest, SettleOutcome } from "./refundTypes";

/** A refund's outcome; `printError` says why its receipt was not printed (absent when it was). */
export type RefundPortResult =
  | { ok: true; receiptNo: string; cashOut: number; payout: number; printError?: string }
  | { ok: false; reason: string; detail?: string };

/** A settled refund: paid back is answered as a refund is; not paid back leaves the sale refundable. */
export type SettlePortResult =
  | (Extract<RefundPortResult, { ok: true }> & { settled: "paid_back" })
  | { ok: true; settled: "not_paid_back" }
  | { ok: false; reason: string; detail?: string };

/** What the refund screen may do: find, quote and, with a supervisor, pay back. */
export interface RefundPort {
  defaultRestockingPct(): number;
  documentLast(): void;
  find: RefundService["find"];
  load: RefundService["load"];
  quote(...args: Parameters<RefundService["quote"]>): QuoteResult;
  execute(request: RefundRequest, credential: string): Promise<RefundPortResult>;
  /** A supervisor records what the terminal's own records show of an unsettled electronic refund. */
  settle(refundId: string, outcome: SettleOutcome, credential: string): Promise<SettlePortResult>;
}
