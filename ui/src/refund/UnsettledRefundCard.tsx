import { useState } from "react";
import { formatStoreTime } from "../core/time/storeTime";
import type { RefundPort, SettlePortResult } from "./refundPort";
import { refundErrorText, refundFailureText } from "./refundScreenTexts";
import type { RefundableReceipt, SettleOutcome } from "./refundTypes";

export interface UnsettledRefundCardProps {
  receipt: RefundableReceipt;
  port: RefundPort;
  fmt(minor: number): string;
  /** The screen's own message, such as why the last refund stopped. */
  error: string;
  onSettled(answer: Extract<SettlePortResult, { ok: true }>): void;
}

/**
 * An earlier electronic refund of the receipt whose outcome was never recorded: what was asked of
 * the terminal, and a supervisor's record of what the terminal's own records show. Only what is
 * known is said: a terminal's recorded answer that it paid back, otherwise that it may have.
 */
export function UnsettledRefundCard({ receipt, port, fmt, error, onSettled }: UnsettledRefundCardProps) {
  const [credential, setCredential] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const refundId = receipt.unsettled[0]!.refundId;
  const requests = receipt.unsettled.filter((q) => q.refundId === refundId);
  const others = receipt.unsettled.length - requests.length;
  const knownPaid = requests.some((q) => q.outcome === "refunded");

  async function settle(outcome: SettleOutcome) {
    setBusy(true);
    setFailure("");
    try {
      const answer = await port.settle(refundId, outcome, credential);
      if (answer.ok) onSettled(answer);
      else setFailure(refundFailureText(answer));
    } catch (e) {
      setFailure(refundErrorText(e));
    } finally {
      setBusy(false);
      setCredential("");
    }
  }

  const message = failure || error;
  return (
    <section aria-label="Refund not settled" className="unsettled-refund">
      <h3>Refund not settled</h3>
      <p>
        {knownPaid
          ? "The terminal answered that it paid this refund back, but the return was not written."
          : "The terminal was asked to pay this refund back and its answer was never recorded: the money may have been paid back."}{" "}
        No other refund of this receipt can be made until it is settled.
      </p>
      {requests.map((q) => (
        <dl className="unsettled-request" key={q.requestId}>
          <dt>Tender</dt>
          <dd>{q.label}</dd>
          <dt>Amount</dt>
          <dd>{fmt(q.amount)}</dd>
          <dt>Asked at</dt>
          <dd>{formatStoreTime(q.requestedAt, "dateTime")}</dd>
          <dt>Key</dt>
          <dd className="key">{q.idempotencyKey}</dd>
          <dt>Approved by</dt>
          <dd>{q.approverName ?? "—"}</dd>
          <dt>Terminal's answer</dt>
          <dd>{q.outcome === "refunded" ? `paid back${q.providerRef ? ` (ref ${q.providerRef})` : ""}` : "not recorded"}</dd>
        </dl>
      ))}
      {others > 0 && <p className="muted">{`${others} more to settle after this one.`}</p>}
      <p className="muted">
        {knownPaid
          ? "Record it as paid back: the return is written as the refund would have written it."
          : "Look the key up in the terminal's own records, then record what they show."}
      </p>
      <div className="refund-commit">
        <label>
          Supervisor code:PIN or badge
          <input type="password" autoComplete="off" autoFocus value={credential} onChange={(e) => setCredential(e.target.value)} />
        </label>
        {message && (
          <div className="alert" role="alert" key={message}>
            {message}
          </div>
        )}
        <div className="row">
          <button type="button" className="primary" disabled={busy || credential === ""} onClick={() => void settle("paid_back")}>
            {`Paid back ${fmt(requests.reduce((sum, q) => sum + q.amount, 0))}`}
          </button>
          {!knownPaid && (
            <button type="button" disabled={busy || credential === ""} onClick={() => void settle("not_paid_back")}>
              Not paid back
            </button>
          )}
        </div>
      </div>
    </section>
  );
}
