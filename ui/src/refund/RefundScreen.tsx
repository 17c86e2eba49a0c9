import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { RefundPort, RefundPortResult } from "./refundPort";
import { formatStoreTime } from "../core/time/storeTime";
import { systemClock, type Clock } from "../devices/clock";
import { DAY_MONTH_YEAR_HINT, dayMonthYearText, parseDayMonthYear } from "../screens/dayMonthYear";
import { readField, refuses, type TypedRead } from "../core/pricing/typedAmounts";
import { readIntoApproval } from "../lane/approvalRead";
import type { ApprovalBadge } from "../lane/laneTypes";
import { AmountField } from "../screens/AmountField";
import { markOpened } from "../screens/keyPressOrigin";
import { footGrowsUp } from "../screens/footGrowsUp";
import { BadgeHolderNote, ReaderNotice } from "../screens/ReaderNotice";
import { usePress } from "../screens/usePress";
import { useReader } from "../screens/readerHub";
import { useOverflows } from "../screens/useOverflows";
import { Workspace } from "../screens/Workspace";
import {
  accraDate,
  answersRecordedText,
  BADGE_BEFORE_RECEIPT,
  DEDUCTION,
  deductionRule,
  isWholeUnits,
  paidTwiceText,
  quantityText,
  readWhileRefunding,
  refundErrorText,
  refundFailureText,
  refundReasons,
  refundReasonTexts,
  refundRequest,
  restocksAfter,
  RETURN_QUANTITY,
  RETURN_QUANTITY_RULE,
  SCAN_ON_RECEIPT,
  scanOnReceiptText,
} from "./refundScreenTexts";
import type { PayoutMode, RefundableLine, RefundableReceipt, RefundableSale, RefundPick } from "./refundTypes";
import { UnsettledRefundCard, type UnsettledRefundCardProps } from "./UnsettledRefundCard";

// The panel scrolls at 1366 x 768: a refusal that appears below its fold is brought into view.
const showWhole = (el: HTMLElement | null) => el?.scrollIntoView({ block: "nearest" });

export interface RefundScreenProps {
  port: RefundPort;
  fmt(minor: number): string;
  onClose(): void;
  now?: Clock;
  /** Under the lock screen the reader's bursts are not the refund's. */
  locked?: boolean;
}

const FEES = [0, 5, 10, 15];
const PAYOUTS: Array<[PayoutMode, string]> = [
  ["original", "As paid"],
  ["cash", "Cash"],
  ["mobile_money_to_original", "MoMo wallet"],
  ["store_credit", "Store credit"],
];
const timeText = (t: number) => formatStoreTime(t, "dateTime");
const left = (l: RefundableLine) => l.qtyMilli - l.refundedQtyMilli;
const canPick = (l: RefundableLine) => !l.voided && l.returnable && left(l) > 0;

type Done = Extract<RefundPortResult, { ok: true }>;
const NO_PICKS: RefundPick[] = [];

/**
 * What is to be done next in the main column once a receipt opened or a search listed several:
 * the first line that can come back (else "Other receipt"), or the first receipt listed. A receipt
 * with a refund left to settle is the card's, which takes the focus itself.
 */
function nextToDo(main: HTMLElement, receipt: RefundableReceipt | null): HTMLElement | null {
  if (!receipt) return main.querySelector<HTMLElement>("tbody tr");
  if (receipt.unsettled.length > 0) return null;
  return main.querySelector<HTMLElement>('tbody input[type="checkbox"]:not(:disabled)') ?? main.querySelector<HTMLElement>(".ws-toolbar button");
}

/** The cashier's refund workspace: every amount on it comes from the refund port. */
export function RefundScreen({ port, fmt, onClose, now = systemClock, locked = false }: RefundScreenProps) {
  const [query, setQuery] = useState("");
  // Typed and shown day first; the engine's own date field reads month first in the window, and shows no value there.
  const [dateText, setDateText] = useState(() => dayMonthYearText(accraDate(now())));
  const [results, setResults] = useState<RefundableSale[]>([]);
  const [receipt, setReceipt] = useState<RefundableReceipt | null>(null);
  const [picks, setPicksState] = useState<Map<string, number>>(new Map());
  // The quantities as typed, by line; a line without one shows its pick.
  const [quantityTexts, setQuantityTexts] = useState<ReadonlyMap<string, string>>(new Map());
  const quantityRefused = [...quantityTexts.values()].some((text) => refuses(readField(RETURN_QUANTITY, text)));
  const [feePct, setFeePct] = useState(() => port.defaultRestockingPct());
  const [deductionText, setDeductionText] = useState("");
  const [deductionReason, setDeductionReason] = useState("");
  const [chosenPayout, setPayout] = useState<PayoutMode>("original");
  const [restock, setRestock] = useState(true);
  const [reason, setReason] = useState("");
  const [credential, setCredential] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState<Done | null>(null);
  const [notice, setNotice] = useState("");
  // What the last reader's burst was, and the badge it put into the supervisor field.
  const [read, setRead] = useState("");
  const [filled, setFilled] = useState<ApprovalBadge | null>(null);
  const card = useRef<HTMLElement>(null);
  const cardOverflows = useOverflows(card);
  const main = useRef<HTMLDivElement>(null);
  // Moved on with the answer to what the cashier asked for, in the same render: once that shows,
  // the focus goes to what is to be done next.
  const [focusTurn, setFocusTurn] = useState(0);

  // Only the ways this lane can pay the receipt back are offered; a way kept from another receipt
  // that this one cannot take gives way to the first that it can.
  const payouts = useMemo(() => (receipt ? PAYOUTS.filter(([mode]) => port.payoutModes(receipt).includes(mode)) : PAYOUTS), [port, receipt]);
  const payout = payouts.some(([mode]) => mode === chosenPayout) ? chosenPayout : (payouts[0]?.[0] ?? chosenPayout);
  // A quantity the reader refused stands for no number: nothing is quoted or refunded while it shows.
  const request = useMemo(
    () => (receipt && !quantityRefused ? refundRequest(receipt, { picks, feePct, deductionText, deductionReason, payout, reason, restock }) : null),
    [receipt, quantityRefused, picks, feePct, deductionText, deductionReason, payout, reason, restock],
  );
  const quote = useMemo(() => (receipt && request ? port.quote(receipt, request) : null), [port, receipt, request]);
  const deductionRefused = Number.isNaN(request?.adjustment);

  async function load(saleId: string) {
    setError("");
    setDone(null);
    setNotice("");
    setRead("");
    setFilled(null);
    const loaded = await port.load(saleId, () => void learned(saleId));
    if (!loaded) {
      setError(refundReasonTexts.receipt_not_found!);
      return null;
    }
    setFocusTurn((turn) => turn + 1);
    shown(loaded);
    setPicks(new Map());
    setCredential("");
    setReason("");
    setDeductionText("");
    setDeductionReason("");
    return loaded;
  }

  /** The receipt as read now; a terminal's answer kept on this page that the read recorded is said. */
  function shown(read: RefundableReceipt) {
    setReceipt(read);
    if (read.answersRecorded) setNotice(answersRecordedText(read, read.answersRecorded, fmt));
  }

  /** The receipt read again after a step that may have changed it; kept as it was when it cannot be read. */
  async function reread(saleId: string) {
    const fresh = await port.load(saleId).catch(() => null);
    if (fresh) shown(fresh);
  }

  function closeReceipt() {
    setReceipt(null);
    setRead("");
    setFilled(null);
  }

  /** `asked`: the cashier asked for it (a key or a button), and the focus follows what it found. */
  async function search(q: { receiptNo: string } | { date: string }, asked = false) {
    setError("");
    const found = await port.find(q);
    const opens = "receiptNo" in q && found.length === 1;
    if (asked && found.length > 0 && !opens) setFocusTurn((turn) => turn + 1);
    setResults(found);
    if (found.length === 0) setError("No receipts found.");
    else if (opens) await load(found[0]!.saleId);
  }

  async function searchDate(asked = false) {
    const date = parseDayMonthYear(dateText);
    if (date) {
      setDateText(dayMonthYearText(date));
      return search({ date }, asked);
    }
    setResults([]);
    setError(DAY_MONTH_YEAR_HINT);
  }

  useEffect(() => {
    void searchDate();
    // The screen opens on today's sales once; later searches are the cashier's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A press that went down before the search view or a receipt showed, or before the focus moved
  // on, was meant for what showed then: it does nothing here, however late it arrives.
  const viewing = receipt === null ? "search" : "receipt";
  useLayoutEffect(() => {
    if (main.current) markOpened(main.current);
  }, [viewing]);
  useEffect(() => {
    if (focusTurn === 0 || !main.current) return;
    markOpened(main.current);
    nextToDo(main.current, receipt)?.focus();
    // Only once a new answer shows, with the receipt it brought.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusTurn]);

  const submit = usePress(() => refund());
  // Enter in the supervisor field approves as the button does; a reason not chosen yet is asked for.
  function approveByEnter() {
    if (busy || credential === "" || !quote?.ok) return;
    if (reason === "") {
      setRead("");
      setError(refundReasonTexts.reason_required!);
    } else submit();
  }

  async function refund() {
    if (!request) return;
    // The credential is spent by this refund: whatever it leaves to settle is approved afresh, and
    // the notice that a badge went into its approval no longer holds.
    setFilled(null);
    setRead("");
    setBusy(true);
    setError("");
    // What the last settling step recorded no longer describes the receipt once a refund is tried.
    setNotice("");
    try {
      const answer = await port.execute(request, credential);
      if (answer.ok) {
        setDone(answer);
        closeReceipt();
        await searchDate();
      } else {
        // Stopped by an electronic refund that is not settled: the receipt read again shows it.
        if (answer.reason === "refund_in_progress" || answer.reason === "refund_unsettled") await reread(request.saleId);
        setError(refundFailureText(answer));
      }
    } catch (e) {
      // The ticks and amounts stay, so the supervisor only approves again to retry. The receipt is
      // read again: a refund made meanwhile from elsewhere shows in what is left to refund.
      setError(refundErrorText(e));
      await reread(request.saleId);
    } finally {
      setBusy(false);
      setCredential("");
    }
  }

  async function settled(...[answer, outcome]: Parameters<UnsettledRefundCardProps["onSettled"]>) {
    if (answer.settled === "paid_back") {
      setDone(answer);
      closeReceipt();
      await searchDate();
      return;
    }
    const fresh = await load(receipt!.saleId);
    if (answer.settled === "answer_recorded")
      setNotice(`${answersRecordedText(fresh ?? receipt!, answer.requestIds, fmt)} Nothing else was recorded: see what is left below.`);
    else if (answer.settled === "not_paid_back") setNotice("Recorded as not paid back: this receipt may be refunded again.");
    else if (answer.settled === "paid_twice") setError(paidTwiceText(fmt(answer.amount), answer.tender));
    else setNotice(outcome === "paid_back" ? "Recorded as paid back." : "Recorded as not paid back.");
  }

  // A provider's answer on an unsettled refund that came after the receipt opened shows once it is recorded.
  async function learned(saleId: string) {
    if (at.current.receipt?.saleId !== saleId) return;
    const fresh = await port.load(saleId).catch(() => null);
    if (fresh && at.current.receipt?.saleId === saleId) setReceipt(fresh);
  }

  async function refused(text: string) {
    setFilled(null);
    setRead("");
    setError(text);
    await reread(receipt!.saleId);
  }

  // A burst is read wherever the focus is, never typed into a field. Before a receipt is open a
  // scan is its number and is looked for; once one is open a badge whose holder may approve goes
  // into the supervisor field of what is asked now: the refund, whose button signs off, or the
  // settling of an earlier one, whose card does.
  const at = useRef({ receipt, busy });
  at.current = { receipt, busy };
  async function onRead(data: string) {
    const before = at.current;
    const still = () => at.current.receipt === before.receipt && at.current.busy === before.busy;
    if (before.busy || !before.receipt) {
      const badge = await port.badgeHolder(data).catch(() => null);
      if (!still()) return;
      if (before.busy) return setRead(readWhileRefunding(badge !== null));
      if (badge) return setRead(BADGE_BEFORE_RECEIPT);
      const receiptNo = data.trim().toUpperCase();
      setRead("");
      setQuery(receiptNo);
      return void search({ receiptNo });
    }
    const settling = before.receipt.unsettled.length > 0;
    const read = await readIntoApproval(data, {
      badgeHolder: (uid) => port.badgeHolder(uid),
      ...port.approvalRule(),
      then: settling ? "record what the terminal's own records show." : "check the refund, then press Refund.",
      notBadge: SCAN_ON_RECEIPT,
    });
    if (!still()) return;
    // The latest answer beside the supervisor field: what an earlier approval was told no longer stands.
    setError("");
    setRead(read.notice);
    if (!read.fill) return;
    setFilled(read.fill);
    if (!settling) setCredential(data);
  }
  useReader({ scan: (data) => void onRead(data) }, !locked);
  // Said from what the deduction holds now: a burst's keys are taken back out of it by the time it shows.
  const readNotice = read === SCAN_ON_RECEIPT ? scanOnReceiptText(deductionText) : read;

  // Picks set by a tick, "Select all remaining", "Clear" or a new receipt leave no typed quantity behind.
  const setPicks = (next: Map<string, number>) => {
    setPicksState(next);
    setQuantityTexts(new Map());
  };
  const setPick = (lineId: string, milli: number, typed?: string) => {
    setPicksState((p) => new Map(p).set(lineId, milli));
    setQuantityTexts((texts) => {
      const next = new Map(texts);
      if (typed === undefined) next.delete(lineId);
      else next.set(lineId, typed);
      return next;
    });
  };
  /** A quantity typed: up to what is left of the line, which a larger number returns whole. */
  const typeQuantity = (line: RefundableLine, text: string, read: TypedRead) => {
    if (refuses(read)) return setQuantityTexts((texts) => new Map(texts).set(line.lineId, text));
    const milli = (read.ok ? read.value : 0) * 1000;
    if (milli > left(line)) setPick(line.lineId, left(line));
    else setPick(line.lineId, milli, text);
  };

  return (
    <Workspace
      label="Refund"
      title="Refund"
      note={<span className="muted">Refunds are paid from the original receipt's prices and taxes.</span>}
      actions={
        <button type="button" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="workspace-body columns" data-scan-capture>
        <div className="ws-main" ref={main}>
          {receipt ? (
            <>
              {notice && (
                <div className="okmsg" role="status">
                  {notice}
                </div>
              )}
              {receipt.unsettled.length > 0 && <ReaderNotice text={readNotice} />}
              <ReceiptView
                receipt={receipt}
                fmt={fmt}
                picks={picks}
                quantityTexts={quantityTexts}
                quantityRefused={quantityRefused}
                setPick={setPick}
                setPicks={setPicks}
                typeQuantity={typeQuantity}
                onOther={closeReceipt}
              />
              {/* Why the goods come back belongs with the goods; the card keeps the money. A refund
                  not settled was asked with its own reason, so none is asked while it shows. */}
              {receipt.unsettled.length === 0 && (
                <>
                  <h4>Reason</h4>
                  <div className="seg">
                    {refundReasons.map((r) => (
                      <button
                        type="button"
                        key={r}
                        aria-pressed={reason === r}
                        onClick={() => {
                          setReason(r);
                          setRestock(restocksAfter(r));
                          if (error === refundReasonTexts.reason_required) setError("");
                        }}
                      >
                        {r}
                      </button>
                    ))}
                  </div>
                  <label className="inline">
                    <input type="checkbox" checked={restock} onChange={(e) => setRestock(e.target.checked)} /> Put items back into stock
                  </label>
                </>
              )}
            </>
          ) : (
            <>
              <div className="row">
                <label>
                  Receipt number (type or scan the receipt barcode)
                  <input
                    value={query}
                    placeholder="L01-20261124-000123"
                    autoFocus
                    onChange={(e) => setQuery(e.target.value.toUpperCase())}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") void search({ receiptNo: query }, true);
                    }}
                  />
                </label>
                <label>
                  Or business date
                  <input
                    inputMode="numeric"
                    autoComplete="off"
                    placeholder="DD/MM/YYYY"
                    value={dateText}
                    onChange={(e) => setDateText(e.target.value)}
                    onBlur={() => void searchDate()}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") void searchDate(true);
                    }}
                  />
                </label>
              </div>
              <div className="row">
                <button type="button" className="primary" disabled={query === ""} onClick={() => void search({ receiptNo: query }, true)}>
                  Find receipt
                </button>
                <button type="button" onClick={() => void searchDate(true)}>
                  Show this date
                </button>
              </div>
              {done && (
                <div className="okmsg" role="status">
                  {`Refund ${done.receiptNo} done: ${fmt(done.payout)} paid back`}
                  {done.cashOut > 0 && ` — hand ${fmt(done.cashOut)} cash to the customer`}
                  {done.printError === undefined ? ". Receipt printed." : `. Receipt not printed: ${done.printError}.`}{" "}
                  <button type="button" onClick={() => port.documentLast()}>
                    Download PDF
                  </button>
                </div>
              )}
              <ReaderNotice text={readNotice} />
              {error && (
                <div className="alert" role="alert">
                  {error}
                </div>
              )}
              <div className="tbl-wrap">
                <table className="tbl" aria-label="Receipts">
                  <thead>
                    <tr>
                      <th>Receipt</th>
                      <th>Time</th>
                      <th>Items</th>
                      <th className="r">Total</th>
                      <th className="r">Refunded</th>
                    </tr>
                  </thead>
                  <tbody>
                    {results.map((s) => (
                      <tr
                        key={s.saleId}
                        className="clickable"
                        tabIndex={0}
                        onClick={() => void load(s.saleId)}
                        onKeyDown={(e) => {
                          if (e.key === "Enter") void load(s.saleId);
                        }}
                      >
                        <td>{s.receiptNo}</td>
                        <td>{timeText(s.completedAt)}</td>
                        <td>{s.itemCount}</td>
                        <td className="r">{fmt(s.total)}</td>
                        <td className="r">{s.refundedTotal === 0 ? "—" : s.fullyRefunded ? "all" : fmt(s.refundedTotal)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          )}
        </div>
        <aside ref={card} className={cardOverflows ? "ws-side ws-card refund-side overflows" : "ws-side ws-card refund-side"} aria-label="Refund details">
          {!receipt ? (
            <p className="muted">Find the receipt, then tick what the customer is returning.</p>
          ) : receipt.unsettled.length > 0 ? (
            <UnsettledRefundCard
              receipt={receipt}
              port={port}
              fmt={fmt}
              now={now}
              error={error}
              picks={request?.lines ?? NO_PICKS}
              badge={filled ?? undefined}
              onSettled={(answer, outcome) => void settled(answer, outcome)}
              onRefused={(text) => void refused(text)}
            />
          ) : (
            <>
              <h3>Breakdown</h3>
              {quote?.ok ? (
                <div>
                  {quote.b.lines.map((l) => (
                    <div className="breakdown-row" key={l.lineId}>
                      <span>{`${l.description} × ${l.qtyMilli / 1000}`}</span>
                      <span>{fmt(l.amount)}</span>
                    </div>
                  ))}
                  <div className="breakdown-row rule">
                    <span>Subtotal (incl. tax)</span>
                    <span>{fmt(quote.b.subtotal)}</span>
                  </div>
                  {quote.b.taxByCode.map((t) => (
                    <div className="breakdown-row muted" key={t.code}>
                      <span>{`  of which ${t.code === "GETFL" ? "GETFund" : t.code}`}</span>
                      <span>{fmt(t.amount)}</span>
                    </div>
                  ))}
                  {quote.b.restockingFee > 0 && (
                    <div className="breakdown-row">
                      <span>{`Restocking fee ${feePct}%`}</span>
                      <span>{`−${fmt(quote.b.restockingFee)}`}</span>
                    </div>
                  )}
                  {quote.b.adjustment > 0 && (
                    <div className="breakdown-row">
                      <span>Adjustment</span>
                      <span>{`−${fmt(quote.b.adjustment)}`}</span>
                    </div>
                  )}
                  <div className="breakdown-row big">
                    <span>Refund</span>
                    <span>{fmt(quote.b.payout)}</span>
                  </div>
                  {quote.b.tenders.map((t, i) => (
                    <div className="breakdown-row muted" key={i}>
                      <span>{`→ ${t.label}${t.reference ? ` (${t.reference})` : ""}`}</span>
                      <span>{fmt(t.amount)}</span>
                    </div>
                  ))}
                </div>
              ) : (
                // A deduction that is no amount is said once, by the rule beside its field.
                quote && !(deductionRefused && quote.reason === "invalid_adjustment") && <p className="err">{refundReasonTexts[quote.reason] ?? quote.reason}</p>
              )}
              <h4>Restocking fee</h4>
              <div className="seg">
                {FEES.map((f) => (
                  <button type="button" key={f} aria-pressed={feePct === f} onClick={() => setFeePct(f)}>
                    {`${f}%`}
                  </button>
                ))}
              </div>
              <div className="row">
                <label>
                  Other deduction (GH₵)
                  <AmountField rule={DEDUCTION} text={deductionText} onText={setDeductionText} />
                </label>
                <label>
                  Deduction reason
                  <input value={deductionReason} onChange={(e) => setDeductionReason(e.target.value)} />
                </label>
              </div>
              {deductionRefused && <p className="err">{deductionRule(fmt)}</p>}
              <h4>Pay back by</h4>
              <div className="seg">
                {payouts.map(([mode, label]) => (
                  <button type="button" key={mode} aria-pressed={payout === mode} onClick={() => setPayout(mode)}>
                    {label}
                  </button>
                ))}
              </div>
              {/* Held at the card's foot, in view however many lines the breakdown lists; the choices
                  above it stay in view as it grows. */}
              <div className="refund-commit" ref={footGrowsUp}>
                {cardOverflows && <small className="muted">Scroll the card to see all of it</small>}
                <label>
                  Supervisor code:PIN or badge
                  <input
                    type="password"
                    autoComplete="off"
                    value={credential}
                    onChange={(e) => setCredential(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") approveByEnter();
                    }}
                  />
                </label>
                <BadgeHolderNote badge={filled} value={credential} />
                <ReaderNotice text={readNotice} />
                {error && (
                  <div className="alert" role="alert" key={error} ref={showWhole}>
                    {error}
                  </div>
                )}
                <button
                  type="button"
                  className="primary"
                  disabled={busy || !quote?.ok || credential === "" || reason === ""}
                  onClick={submit}
                >
                  {busy ? "Refunding…" : quote?.ok ? `Refund ${fmt(quote.b.payout)}` : "Refund"}
                </button>
              </div>
            </>
          )}
        </aside>
      </div>
    </Workspace>
  );
}

function ReceiptView(props: {
  receipt: RefundableReceipt;
  fmt(minor: number): string;
  picks: Map<string, number>;
  quantityTexts: ReadonlyMap<string, string>;
  quantityRefused: boolean;
  setPick(lineId: string, milli: number): void;
  setPicks(p: Map<string, number>): void;
  typeQuantity(line: RefundableLine, text: string, read: TypedRead): void;
  onOther(): void;
}) {
  const { receipt, fmt, picks, quantityTexts, setPick } = props;
  const paid = receipt.payments.map((p) => `${p.label} ${fmt(p.amount)}`).join(", ");
  return (
    <>
      <div className="ws-toolbar">
        <h3 className="grow">
          {receipt.receiptNo} <span className="muted">{`${timeText(receipt.completedAt)} · ${fmt(receipt.total)} · paid ${paid}`}</span>
        </h3>
        <button type="button" onClick={props.onOther}>
          Other receipt
        </button>
      </div>
      <div className="tbl-wrap">
        <table className="tbl" aria-label="Receipt lines">
          <thead>
            <tr>
              <th />
              <th>Item</th>
              <th className="r">Sold</th>
              <th className="r">Already refunded</th>
              <th className="r">Return qty</th>
              <th className="r">Paid</th>
            </tr>
          </thead>
          <tbody>
            {receipt.lines
              .filter((l) => !l.voided)
              .map((l) => {
                const pick = picks.get(l.lineId) ?? 0;
                const rest = left(l);
                return (
                  <tr key={l.lineId} className={pick > 0 ? "selected" : undefined}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={`Return ${l.description}`}
                        disabled={rest <= 0 || !l.returnable}
                        checked={pick > 0}
                        onChange={(e) => setPick(l.lineId, e.target.checked ? rest : 0)}
                      />
                    </td>
                    <td>
                      {l.description} {!l.returnable && <span className="pill bad">not returnable</span>}
                    </td>
                    <td className="r">{quantityText(l.qtyMilli, l.sellUnit)}</td>
                    <td className="r">{l.refundedQtyMilli === 0 ? "—" : quantityText(l.refundedQtyMilli, l.sellUnit)}</td>
                    <td className="r">
                      {isWholeUnits(l.sellUnit) && rest > 1000 ? (
                        <AmountField
                          rule={RETURN_QUANTITY}
                          size={4}
                          aria-label={`Quantity of ${l.description}`}
                          text={quantityTexts.get(l.lineId) ?? String(pick / 1000)}
                          onText={(text, read) => props.typeQuantity(l, text, read)}
                        />
                      ) : pick > 0 ? (
                        quantityText(rest, l.sellUnit)
                      ) : (
                        "—"
                      )}
                    </td>
                    <td className="r">{fmt(l.payable)}</td>
                  </tr>
                );
              })}
          </tbody>
        </table>
      </div>
      {props.quantityRefused && (
        <p className="err" role="alert">
          {RETURN_QUANTITY_RULE}
        </p>
      )}
      <div className="row">
        <button type="button" onClick={() => props.setPicks(new Map(receipt.lines.filter(canPick).map((l) => [l.lineId, left(l)])))}>
          Select all remaining
        </button>
        <button type="button" onClick={() => props.setPicks(new Map())}>
          Clear
        </button>
      </div>
    </>
  );
}
