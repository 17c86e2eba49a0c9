import { useEffect, useMemo, useReducer, useRef, useState } from "react";
import type { ApprovalBadge } from "../lane/laneTypes";
import { BadgeHolderNote, useApprovalText } from "../screens/ReaderNotice";
import { formatStoreTime } from "../core/time/storeTime";
import type { Clock } from "../devices/clock";
import type { RefundPort, SettlePortResult } from "./refundPort";
import { payer, payersOf } from "../core/sale/tenderWords";
import { refundErrorText, refundFailureText, refundReasonTexts } from "./refundScreenTexts";
import { awaitingTerminalText } from "./refundSettlement";
import type { FinishMode, RefundableReceipt, RefundAsked, RefundPick, RepayMode, SettleOutcome, Settlement } from "./refundTypes";

export interface UnsettledRefundCardProps {
  receipt: RefundableReceipt;
  port: RefundPort;
  fmt(minor: number): string;
  now: Clock;
  /** The screen's own message: why the last refund or settling step stopped. */
  error: string;
  /** The goods ticked on the receipt: those of a refund whose request was not kept. */
  picks: readonly RefundPick[];
  /** `outcome` is what was recorded of one tender; null when the refund was finished. */
  onSettled(answer: Extract<SettlePortResult, { ok: true }>, outcome: SettleOutcome | null): void;
  /** A step refused or broken off: the screen shows why and reads the receipt again, which it may have changed. */
  onRefused(text: string): void;
  /** A supervisor's badge the screen read: it fills the supervisor field. */
  badge?: ApprovalBadge;
}

function answerText(q: RefundAsked): string {
  if (q.conflict?.said === "declined") return "declined, after it was recorded as paid back";
  if (q.conflict) return `paid back${q.conflict.providerRef ? ` (ref ${q.conflict.providerRef})` : ""}, after it was recorded as not paid back`;
  if (q.heldRef !== null) return `paid back (ref ${q.heldRef}), which the lane could not record yet`;
  if (q.outcome === "refunded") return `paid back${q.providerRef ? ` (ref ${q.providerRef})` : ""}`;
  if (q.outcome === "failed") return "declined";
  if (q.outcome === "not_refunded") return "not paid back";
  return "not recorded";
}

function introText(s: Settlement): string {
  const who = s.next ? payer(s.next.tender).name : payersOf(s.requests.map((q) => q.tender));
  if (s.next?.conflict?.said === "declined")
    return `After this refund was recorded as paid back, the ${who} answered that it declined it: the customer may not have had the money.`;
  if (s.next?.conflict) return `After this refund was recorded as not paid back, the ${who} answered that it paid the money back.`;
  if (s.next) return `The ${who} was asked to pay this refund back and its answer was never recorded: the money may have been paid back.`;
  if (s.picksGoods) return `The ${who} paid this refund back, but the return was not written, and which goods it took back was not kept.`;
  if (s.leftTotal > 0 || s.problem !== null) return "Part of this refund went back and the rest was not paid back.";
  // The answer this page keeps stands as the terminal gave it: one story with the refusal beside it.
  if (s.requests.some((q) => q.heldRef !== null)) return `The ${who} answered that it paid this refund back, but the lane could not record its answer or the return.`;
  return `The ${who} answered that it paid this refund back, but the return was not written.`;
}

function guidanceText(s: Settlement, fmt: (minor: number) => string): string {
  if (repaysDecline(s))
    return `Look the key up in ${payer(s.next!.tender).records} own records: record it paid back if it paid, else pay the customer ${fmt(s.next!.amount)} now in cash or store credit.`;
  if (s.next) return `Look the key up in ${payer(s.next.tender).records} own records, then record what they show for ${s.next.label} ${fmt(s.next.amount)}.`;
  if (s.problem === "select_items") return "The goods of this refund were not kept: tick on the receipt the goods it took back.";
  if (s.problem === "went_back_exceeds_refund") return "More went back than the refund of these goods pays back: tick the goods this refund took back.";
  if (s.problem !== null) return refundReasonTexts[s.problem] ?? s.problem;
  if (s.leftTotal > 0) return "Pay back what is left: the return is written with what went back and this.";
  return "Record it as paid back: the return is written with what went back.";
}

/** A decline of a tender whose written return records it as paid back: settled by paying the customer. */
const repaysDecline = (s: Settlement) => s.next?.conflict?.said === "declined" && s.returnWritten;

const REPAY_MODES: Array<[RepayMode, string]> = [
  ["cash", "Cash"],
  ["store_credit", "Store credit"],
];

function finishLabel(mode: FinishMode, s: Settlement, fmt: (minor: number) => string): string {
  if (mode === "cash") return `Cash ${fmt(s.leftTotal)}`;
  if (mode === "store_credit") return `Store credit ${fmt(s.leftTotal)}`;
  if (s.leftTotal === 0) return `Paid back ${fmt(s.wentBackTotal)}`;
  return s.left.map((t) => `${t.label} ${fmt(t.amount)}`).join(" + ");
}

/**
 * An earlier electronic refund of the receipt whose return was never written: what was asked of
 * the terminal, a supervisor's record of what the terminal's own records show for each tender,
 * then what went back and what is left, and how the supervisor pays that back. Only what is known
 * is said: a terminal's recorded answer, otherwise that it may have paid. A terminal's answer that
 * came after its tender was recorded as not paid back is settled first, the same way.
 */
export function UnsettledRefundCard({ receipt, port, fmt, now, error, picks, onSettled, onRefused, badge }: UnsettledRefundCardProps) {
  const [credential, setCredential] = useApprovalText(badge);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const s = useMemo(() => port.settlement(receipt, picks)!, [port, receipt, picks]);
  const others = receipt.unsettled.length - 1;
  // The service refuses an early step on its own; the card only saves the supervisor the try, and
  // offers the choices again once the time-out has run.
  const [checks, recheck] = useReducer((n: number) => n + 1, 0);
  const waitUntil = s.settleFrom !== null && now() < s.settleFrom ? s.settleFrom : null;
  useEffect(() => {
    if (waitUntil === null) return;
    const timer = setTimeout(recheck, waitUntil - now());
    return () => clearTimeout(timer);
  }, [waitUntil, now, checks]);

  async function run(step: () => Promise<SettlePortResult>, outcome: SettleOutcome | null) {
    setBusy(true);
    try {
      const answer = await step();
      if (answer.ok) onSettled(answer, outcome);
      else onRefused(refundFailureText(answer));
    } catch (e) {
      onRefused(refundErrorText(e));
    } finally {
      setBusy(false);
      setCredential("");
      // The choices change with each record: the next approval starts in the field again.
      field.current?.focus();
    }
  }
  const settle = (requestId: string, outcome: SettleOutcome, repay?: RepayMode) => run(() => port.settle(requestId, outcome, credential, repay), outcome);
  const finish = (mode: FinishMode) => run(() => port.finish(s.refundId, mode, credential, picks), null);

  const idle = busy || credential === "" || waitUntil !== null;
  const next = s.next;
  return (
    <section aria-label="Refund not settled" className="unsettled-refund">
      <h3>Refund not settled</h3>
      <p>
        {waitUntil !== null && <strong>{`${awaitingTerminalText(waitUntil, s.requests)} `}</strong>}
        {`${introText(s)} No other refund of this receipt can be made until it is settled.`}
      </p>
      {/* What the supervisor looks up is given whole; a tender whose answer is known, in short. */}
      {s.requests.map((q) => (
        <dl className={q === s.next ? "unsettled-request next" : "unsettled-request"} key={q.requestId}>
          <dt>Tender</dt>
          <dd>{q.label}</dd>
          <dt>Amount</dt>
          <dd>{fmt(q.amount)}</dd>
          {(q.outcome === "asked" || q.conflict) && (
            <>
              <dt>Asked at</dt>
              <dd>{formatStoreTime(q.requestedAt, "dateTime")}</dd>
              <dt>Key</dt>
              <dd className="key">{q.idempotencyKey}</dd>
              <dt>Approved by</dt>
              <dd>{q.approverName ?? "—"}</dd>
            </>
          )}
          {q.conflict && (
            <>
              <dt>Answered at</dt>
              <dd>{formatStoreTime(q.conflict.at, "dateTime")}</dd>
            </>
          )}
          <dt>{q.tender === "mobile_money" ? "Provider's answer" : "Terminal's answer"}</dt>
          <dd>{answerText(q)}</dd>
        </dl>
      ))}
      {others > 0 && <p className="muted">{`${others} more to settle after this one.`}</p>}
      {(s.wentBackTotal > 0 || !s.next) && (
        <div>
          <div className="breakdown-row">
            <span>Went back</span>
            <span>{fmt(s.wentBackTotal)}</span>
          </div>
          {!s.next && s.picksGoods && s.quote && (
            <div className="breakdown-row">
              <span>Goods ticked</span>
              <span>{fmt(s.quote.subtotal)}</span>
            </div>
          )}
          {!s.next && s.problem === null && s.leftTotal > 0 && (
            <>
              <div className="breakdown-row big">
                <span>Left to pay back</span>
                <span>{fmt(s.leftTotal)}</span>
              </div>
              {s.left.map((t, i) => (
                <div className="breakdown-row muted" key={i}>
                  <span>{`→ ${t.label}${t.reference ? ` (${t.reference})` : ""}`}</span>
                  <span>{fmt(t.amount)}</span>
                </div>
              ))}
            </>
          )}
        </div>
      )}
      <p className="muted">{guidanceText(s, fmt)}</p>
      <div className="refund-commit">
        <label>
          Supervisor code:PIN or badge
          <input ref={field} type="password" autoComplete="off" autoFocus value={credential} onChange={(e) => setCredential(e.target.value)} />
        </label>
        <BadgeHolderNote badge={badge} value={credential} />
        {error && (
          <div className="alert" role="alert" key={error}>
            {error}
          </div>
        )}
        <div className="row">
          {next ? (
            <>
              <button type="button" className="primary" disabled={idle} onClick={() => void settle(next.requestId, "paid_back")}>
                {`Paid back ${fmt(next.amount)}`}
              </button>
              {repaysDecline(s) ? (
                REPAY_MODES.map(([mode, label]) => (
                  <button type="button" key={mode} disabled={idle} onClick={() => void settle(next.requestId, "not_paid_back", mode)}>
                    {`${label} ${fmt(next.amount)}`}
                  </button>
                ))
              ) : (
                <button type="button" disabled={idle} onClick={() => void settle(next.requestId, "not_paid_back")}>
                  Not paid back
                </button>
              )}
            </>
          ) : (
            s.problem === null &&
            s.modes.map((mode, i) => (
              <button type="button" key={mode} className={i === 0 ? "primary" : undefined} disabled={idle} onClick={() => void finish(mode)}>
                {finishLabel(mode, s, fmt)}
              </button>
            ))
          )}
        </div>
      </div>
    </section>
  );
}
