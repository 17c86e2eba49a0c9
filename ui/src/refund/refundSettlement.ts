// Where an electronic refund stands once part or all of it was asked of a terminal: what went
// back, what its return records, what is left to pay back, and from when a supervisor may act on
// it. Pure: the quote, the tender table and the providers' time-outs are handed in.
import { payersOf } from "../core/sale/tenderWords";
import { formatStoreTime } from "../core/time/storeTime";
import { REFUND_OF } from "./refundReads";
import type {
  FinishMode,
  PaidBack,
  QuoteResult,
  RefundableReceipt,
  RefundAsked,
  RefundPayment,
  RefundPick,
  RefundRequest,
  RefundTender,
  Settlement,
  UnsettledRefund,
} from "./refundTypes";

/** The reason a return written from goods a supervisor picked gives. */
export const SETTLED_REASON = "Electronic refund settled";

export interface SettlementRules {
  quote(receipt: RefundableReceipt, request: RefundRequest): QuoteResult;
  /** Whether the tender is paid back through a terminal or provider. */
  electronic(kind: string): boolean;
  /** Whether its terminal or provider can be asked to pay back. */
  canAsk(kind: string): boolean;
  /** How long the tender's terminal or provider may take to answer. */
  timeoutMs(kind: string): number;
}

/** Why a refund cannot be settled yet, and from when it can: said of the terminal, or of mobile money's provider. */
export const awaitingTerminalText = (from: number, requests: readonly Pick<RefundAsked, "tender">[]) =>
  `The ${payersOf(requests.map((q) => q.tender))} may still be answering this refund, on this screen or another: it can be settled from ${formatStoreTime(from, "dateTimeSeconds")}.`;

const total = (items: ReadonlyArray<{ amount: number }>) => items.reduce((sum, t) => sum + t.amount, 0);

/** A tender that went back, as its return records it. */
export function paidBack(q: RefundAsked): RefundPayment {
  return {
    kind: q.tender,
    amount: q.amount,
    ref: q.originalPaymentId === null ? null : REFUND_OF + q.originalPaymentId,
    entry: "integrated",
    ...(q.providerRef !== null && { providerRef: q.providerRef }),
    ...(q.originalPaymentId !== null && { originalPaymentId: q.originalPaymentId }),
  };
}

const samePayment = (q: RefundAsked, t: RefundTender) => q.tender === t.kind && q.originalPaymentId === (t.originalPaymentId ?? null);

/**
 * The refund's tenders less what went back on each; null when something went back that the
 * refund does not pay back, or more than it does.
 */
function leftToPay(tenders: readonly RefundTender[], paid: readonly RefundAsked[]): RefundTender[] | null {
  const left: RefundTender[] = [];
  for (const t of tenders) {
    const went = total(paid.filter((q) => samePayment(q, t)));
    if (went > t.amount) return null;
    if (went < t.amount) left.push({ ...t, amount: t.amount - went });
  }
  return paid.every((q) => tenders.some((t) => samePayment(q, t))) ? left : null;
}

/**
 * The refund as its return is written: as the cashier asked it, or, when that was not kept, the
 * goods the supervisor picked, paid back to the sale's payments at the receipt's prices.
 */
function refundWritten(receipt: RefundableReceipt, refund: UnsettledRefund, picks: readonly RefundPick[]): RefundRequest | null {
  if (refund.asked) return refund.asked;
  if (picks.length === 0) return null;
  return { saleId: receipt.saleId, lines: [...picks], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason: SETTLED_REASON, restock: false };
}

/**
 * The moment from which the refund may be settled or finished; null when nothing holds it. A page
 * asks a refund's tenders one at a time and stops at the first one not paid back, so only a
 * request with no answer, or the latest one when it was paid back (its page may be asking the
 * next tender or writing the return), can still be in a page's hands, until its provider's
 * time-out has run since it was asked. A request whose answer this page kept is in no page's hands:
 * this page asked it, and its steps run one at a time.
 */
function settleFrom(requests: readonly RefundAsked[], timeoutMs: (kind: string) => number): number | null {
  const latest = requests.at(-1);
  const open = requests.filter((q) => !q.answerKept && (q.outcome === "asked" || (q === latest && q.outcome === "refunded")));
  return open.length === 0 ? null : Math.max(...open.map((q) => q.requestedAt + timeoutMs(q.tender)));
}

/**
 * A request whose paid-back answer this page keeps, the database having refused it, stands as paid
 * back: its answer is recorded with the return, in the same batch.
 */
const asAnswered = (q: RefundAsked): RefundAsked => (q.heldRef === null ? q : { ...q, outcome: "refunded", providerRef: q.heldRef });

export function settlementOf(receipt: RefundableReceipt, refund: UnsettledRefund, picks: readonly RefundPick[], rules: SettlementRules): Settlement {
  const requests = refund.requests.map(asAnswered);
  const paid = requests.filter((q) => q.outcome === "refunded");
  const wentBack = paid.map((q): PaidBack => ({ ...paidBack(q), ...(q.heldRef !== null && { recordWith: q.requestId }) }));
  const request = refundWritten(receipt, refund, picks);
  const known = {
    refundId: refund.refundId,
    requests,
    next: requests.find((q) => q.conflict !== null) ?? requests.find((q) => q.outcome === "asked") ?? null,
    wentBack,
    wentBackTotal: total(wentBack),
    returnWritten: refund.written,
    picksGoods: refund.asked === null,
    request,
    settleFrom: settleFrom(requests, rules.timeoutMs),
  };
  const none = { quote: null, left: [], leftTotal: 0, modes: [] };
  if (!request) return { ...known, ...none, problem: "select_items" };
  // The goods came back when the refund was asked: a product made not returnable since holds nothing up.
  const quoted = rules.quote({ ...receipt, lines: receipt.lines.map((l) => ({ ...l, returnable: true })) }, request);
  if (!quoted.ok) return { ...known, ...none, problem: quoted.reason };
  const left = leftToPay(quoted.b.tenders, paid);
  if (!left) return { ...known, ...none, quote: quoted.b, problem: "went_back_exceeds_refund" };
  // A payment is asked once per refund while its request stands: a part left of a payment that
  // went back in part is paid in cash or store credit.
  const askable =
    left.some((t) => rules.electronic(t.kind)) &&
    left.every((t) => !rules.electronic(t.kind) || (rules.canAsk(t.kind) && !paid.some((q) => samePayment(q, t))));
  const leftTotal = total(left);
  const modes: FinishMode[] = leftTotal === 0 ? ["as_asked"] : [...(askable ? (["as_asked"] as const) : []), "cash", "store_credit"];
  return { ...known, quote: quoted.b, left, leftTotal, problem: null, modes };
}
