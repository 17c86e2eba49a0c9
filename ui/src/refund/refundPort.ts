// The refund screen's port, declared beside it; the boot implements it.
import type { BadgeHolder } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import type { RefundService } from "./refundService";
import type { FinishMode, QuoteResult, RefundPick, RefundRequest, RepayMode, SettleOutcome } from "./refundTypes";

/** A refund's outcome; `printError` says why its receipt was not printed (absent when it was). */
export type RefundPortResult =
  | { ok: true; receiptNo: string; cashOut: number; payout: number; printError?: string }
  | { ok: false; reason: string; detail?: string };

/** A settling step: a written return is answered as a refund is; see `SettleResult` for the others. */
export type SettlePortResult =
  | (Extract<RefundPortResult, { ok: true }> & { settled: "paid_back" })
  | { ok: true; settled: "not_paid_back" | "recorded" }
  | { ok: true; settled: "answer_recorded"; requestIds: string[] }
  | { ok: true; settled: "paid_twice"; amount: number; tender: string }
  | { ok: false; reason: string; detail?: string };

/** What the refund screen may do: find, quote and, with a supervisor, pay back. */
export interface RefundPort {
  defaultRestockingPct(): number;
  documentLast(): void;
  find: RefundService["find"];
  /**
   * The receipt as stored; `onLearned` runs when a provider that keeps its refunds by key has since
   * told what became of an unsettled refund of it, and the receipt reads otherwise.
   */
  load(saleId: string, onLearned?: () => void): ReturnType<RefundService["load"]>;
  quote(...args: Parameters<RefundService["quote"]>): QuoteResult;
  /** How this lane can pay the receipt back, of the pay-back modes a refund may ask. */
  payoutModes: RefundService["payoutModes"];
  execute(request: RefundRequest, credential: string): Promise<RefundPortResult>;
  /** Whose badge a reader's burst is; null for any other burst. Signs no one in and counts nothing. */
  badgeHolder(uid: string): Promise<BadgeHolder | null>;
  /** Who asks for a refund's approval, and whom it takes: a refund and each settling step alike. */
  approvalRule(): { askedBy: string | undefined; allows(approver: Actor): boolean };
  settlement: RefundService["settlement"];
  /**
   * A supervisor records what the terminal's own records show of one tender asked of it; `repay`
   * says how the customer is paid a tender recorded as paid back, with its return written, that the
   * terminal declined.
   */
  settle(requestId: string, outcome: SettleOutcome, credential: string, repay?: RepayMode): Promise<SettlePortResult>;
  /** A supervisor pays back what is left of a refund of which part went back, and its return is written. */
  finish(refundId: string, mode: FinishMode, credential: string, picks: readonly RefundPick[]): Promise<SettlePortResult>;
}
