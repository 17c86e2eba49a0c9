// An electronic refund's exchange with its terminal or provider, tender by tender: the claim
// stored before anything is asked, the answer waited for until the provider's time-out, the
// answer recorded on its request, and an answer that comes after its request was settled, kept
// as a late answer, or, where it contradicts the record, as a conflict a supervisor settles.
import type { AuditEntry, AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import type { Clock } from "../core/db/hlc";
import type { NewId } from "../core/db/ids";
import { errorText } from "../core/errorText";
import type { AdapterOutcome, PaymentAdapter, RefundOutcome, RefundRequest as AdapterRefundRequest } from "../core/sale/paymentTypes";
import type { LogLevel } from "../host/logLine";
import { tenderLabel } from "./refundArithmetic";
import { REFUND_OF } from "./refundReads";
import { ALREADY_SETTLED, answerStatement, askedOf, claimStatement, conflictStatement, readUnsettled, type RefundRequestRow } from "./refundRequests";
import type { RefundableReceipt, RefundApproval, RefundPayment, RefundRequest, RefundTender } from "./refundTypes";
import { refundEntry } from "./returnRecords";

export const ELECTRONIC_REQUESTED = "refund.electronic_requested";
export const ELECTRONIC_SENT = "refund.electronic_sent";
export const ELECTRONIC_FAILED = "refund.electronic_failed";
/** What a provider that keeps its refunds by key said of an unsettled one. */
export const ELECTRONIC_LOOKED_UP = "refund.electronic_looked_up";
/** A supervisor's record of what the terminal's own records show of an unsettled one. */
export const ELECTRONIC_SETTLED = "refund.electronic_settled";
/**
 * A terminal's answer contradicts its request's record (paid back, recorded as not paid back; or
 * declined, recorded as paid back): the sale is held until a supervisor settles it.
 */
export const ELECTRONIC_CONFLICT = "refund.electronic_conflict";
/** A terminal answered a request already settled, and the answer holds nothing up. */
export const ELECTRONIC_LATE_ANSWER = "refund.electronic_late_answer";

export interface RefundAnswersDeps {
  db: DatabaseClient;
  audit: Pick<AuditLog, "write">;
  currency: string;
  adapterFor(kind: string): PaymentAdapter;
  /** How long the tender's terminal or provider may take to answer. */
  providerTimeoutMs(tender: string): number;
  now: Clock;
  newId: NewId;
  /** Runs `fn` once after `ms`; the answer cancels it. */
  after(ms: number, fn: () => void): () => void;
  /** Where a late answer that could not be recorded is reported. */
  log(level: LogLevel, message: string): void;
}

/** How a terminal's answer was kept: recorded on its request, or, the request settled meanwhile, as a conflict or a late answer. */
export type Kept = "recorded" | "conflict" | "late";

/** Who is asking, for which receipt and refund: what every entry of the exchange names. */
export interface Asking {
  receipt: RefundableReceipt;
  request: RefundRequest;
  refundId: string;
  approval: RefundApproval;
  /** The tenders of this call that went back through their terminal before this one. */
  alreadyRefunded: RefundPayment[];
}

/**
 * How one tender's exchange ended: paid back (`kept` null when its answer could not be recorded
 * alone, and is to be recorded with the return), refused, with no answer, or given up at the
 * time-out, whose answer is recorded when it comes.
 */
export type Exchange =
  | { answer: "refunded"; payment: RefundPayment; kept: Kept | null }
  | { answer: "failed"; message: string; kept: Kept | null }
  | { answer: "none" }
  | { answer: "timed_out" };

/** A tender's request as stored, and when it was asked. */
export interface Claimed {
  asked: AdapterRefundRequest;
  at: number;
}

/** An adapter that can pay back. */
export type Refunder = PaymentAdapter & Required<Pick<PaymentAdapter, "refund">>;

/** What a terminal answered in time, or that it did not: its answer may still come. */
type Reply = { answer: RefundOutcome } | { error: unknown } | { timedOut: Promise<RefundOutcome> };

/** A tender as the return records it, before how it went back: its amount, and the payment it refunds. */
export function refundOf(tender: RefundTender): Omit<RefundPayment, "entry"> {
  const { kind, amount, originalPaymentId } = tender;
  return originalPaymentId === undefined ? { kind, amount, ref: null } : { kind, amount, ref: REFUND_OF + originalPaymentId, originalPaymentId };
}

/** A tender its terminal paid back, as the return records it. */
function paidBackBy(tender: RefundTender, providerRef: string): RefundPayment {
  return { ...refundOf(tender), entry: "integrated", providerRef };
}

/** A terminal's answer the database could not take, as it is to be recorded, and what it answered. */
interface Unrecorded {
  outcome: "refunded" | "failed";
  providerRef: string | null;
  entry: AuditEntry;
  asked: AdapterRefundRequest;
  refundId: string;
  /** It came after the lane had stopped waiting for it. */
  late: boolean;
}

/** An amount in minor units as the log writes it, with no formatter of the market: 9500 as 95.00. */
const logAmount = (minor: number) => `${minor < 0 ? "-" : ""}${Math.trunc(Math.abs(minor) / 100)}.${String(Math.abs(minor) % 100).padStart(2, "0")}`;

/** How a kept answer was recorded, as its line in the log ends. */
const KEPT_AS: Record<Kept, string> = {
  recorded: "",
  conflict: ", as a conflict with what was recorded meanwhile",
  late: ", as a late answer: the request was settled meanwhile",
};

/** An answer as the log names it: whose, what it said with its reference, for how much, on which request. */
function answerWords({ asked, outcome, providerRef, late }: Unrecorded): string {
  const ref = providerRef === null ? "" : ` (ref ${providerRef})`;
  return `the ${tenderLabel(asked.tender)} terminal's ${late ? "late " : ""}answer ${outcome}${ref} for ${asked.currency} ${logAmount(asked.amountMinor)} on request ${asked.paymentId}`;
}

export class RefundAnswers {
  // The terminal's answers that the database refused (a full disk), by request: the money may have
  // gone back, and the supervisor who settles the request needs its reference. Recorded by the
  // next read of a sale that finds the database writable again.
  private readonly unrecorded = new Map<string, Unrecorded>();
  // Every request whose paid-back answer was kept so, recorded since or not: this page asked it and
  // holds its answer, so no page still waits on the terminal for it.
  private readonly keptRequests = new Set<string>();
  private recordingKept: Promise<string[]> | null = null;

  constructor(private readonly deps: RefundAnswersDeps) {}

  /**
   * The request for one tender, stored with its audit entry in one transaction before the terminal
   * is asked: the claim on the sale, which the database refuses (the batch rejects) while another
   * refund of the sale is unsettled or the goods or the payment are no longer there.
   */
  async claim(tender: RefundTender, adapter: PaymentAdapter, c: Asking): Promise<Claimed> {
    const at = this.deps.now();
    const asked: AdapterRefundRequest = {
      paymentId: this.deps.newId(),
      saleId: c.refundId,
      idempotencyKey: this.deps.newId(),
      amountMinor: tender.amount,
      currency: this.deps.currency,
      tender: tender.kind,
      allowPartial: false,
    };
    const claim = claimStatement({
      asked,
      originalSaleId: c.receipt.saleId,
      originalPaymentId: tender.originalPaymentId ?? null,
      provider: adapter.provider,
      employeeId: c.approval.cashier.employeeId,
      approverId: c.approval.approver.employeeId,
      request: c.request,
      at,
    });
    await this.deps.audit.write([this.requestedEntry(asked, tender, c)], [claim]);
    return { asked, at };
  }

  /** Asks the terminal to pay the claimed tender back, and records what it answers. */
  async exchange(adapter: Refunder, { asked, at }: Claimed, tender: RefundTender, c: Asking): Promise<Exchange> {
    const reply = await this.ask(() => adapter.refund(asked, tender.reference ?? ""), at + this.deps.providerTimeoutMs(tender.kind));
    if ("timedOut" in reply) {
      // Given up as a payment is: the terminal is asked to cancel, and what it answers all the
      // same is recorded when it comes. The stored claim keeps the sale from every other refund
      // until then, or until a supervisor records what the terminal's records show.
      void Promise.resolve()
        .then(() => adapter.cancel(asked))
        .catch(() => undefined);
      // Kept, or said in the log, as an answer in time is.
      void reply.timedOut.then(
        (answer) => this.recordLate(answer, asked, tender, c),
        () => undefined,
      );
      return { answer: "timed_out" };
    }
    if ("error" in reply) return { answer: "none" };
    const outcome = reply.answer;
    const answered = { asked, refundId: c.refundId, late: false };
    if (outcome.status !== "refunded") {
      const message = outcome.status === "failed" ? outcome.message : "no answer";
      const kept = await this.recordOrKeep({ ...answered, outcome: "failed", providerRef: null, entry: this.failedEntry(tender, message, c) });
      return { answer: "failed", message, kept };
    }
    const payment = paidBackBy(tender, outcome.processorRef);
    const kept = await this.recordOrKeep({ ...answered, outcome: "refunded", providerRef: outcome.processorRef, entry: this.sentEntry(payment, c) });
    return { answer: "refunded", payment, kept };
  }

  /**
   * Records the answers the database refused before, once it takes them; one it still refuses
   * stays kept. Answers the requests whose answer it recorded on them. One pass at a time: two
   * would record an answer twice, the second as a late one.
   */
  recordKept(): Promise<string[]> {
    if (this.unrecorded.size === 0) return Promise.resolve([]);
    this.recordingKept ??= this.recordEachKept().finally(() => (this.recordingKept = null));
    return this.recordingKept;
  }

  /** The paid-back answers kept, not yet recorded: each request's reference. */
  held(): Map<string, string> {
    return new Map([...this.unrecorded].flatMap(([requestId, kept]) => (kept.providerRef === null ? [] : [[requestId, kept.providerRef] as const])));
  }

  /** The requests whose paid-back answer this page kept while the database refused it, recorded since or not. */
  keptHere(): ReadonlySet<string> {
    return this.keptRequests;
  }

  /** The request's answer was recorded with its return: nothing of it is left to record. */
  recordedWithReturn(requestId: string): void {
    this.unrecorded.delete(requestId);
  }

  private async recordEachKept(): Promise<string[]> {
    const onRequest: string[] = [];
    for (const [requestId, kept] of [...this.unrecorded]) {
      try {
        const how = await this.record(requestId, kept.outcome, kept.providerRef, kept.entry);
        this.unrecorded.delete(requestId);
        if (how === "recorded") onRequest.push(requestId);
        this.deps.log("INFO", `refund ${kept.refundId}: ${answerWords(kept)}, not recorded before, is recorded now${KEPT_AS[how]}`);
      } catch {
        // Still not writable: the answer waits for the next read, and its line is in the log.
      }
    }
    return onRequest;
  }

  /** Records a terminal's answer; one the database refuses is kept, and said in the log, with its reference and amount. */
  private async recordOrKeep(answer: Unrecorded): Promise<Kept | null> {
    try {
      return await this.record(answer.asked.paymentId, answer.outcome, answer.providerRef, answer.entry);
    } catch (e) {
      // Money that went back needs its reference on record; a refusal moved none, and the
      // supervisor records it from the terminal's records.
      if (answer.outcome === "refunded") {
        this.unrecorded.set(answer.asked.paymentId, answer);
        this.keptRequests.add(answer.asked.paymentId);
      }
      this.deps.log("ERROR", `refund ${answer.refundId}: ${answerWords(answer)} was not recorded: ${errorText(e)}`);
      return null;
    }
  }

  /**
   * Asks the providers that keep their refunds by key what became of the sale's unsettled
   * requests, and records each answer; answers how many it recorded. A provider that does not keep
   * them (a terminal that remembers only its payments) is not asked: its "not found" proves nothing.
   * Nor does a "not found" before the provider's own time-out has run: the request may still be on its way.
   */
  async lookUp(saleId: string): Promise<number> {
    let learned = 0;
    for (const row of await readUnsettled(this.deps.db, saleId)) {
      if (row.outcome !== "asked") continue;
      const adapter = this.deps.adapterFor(row.tender);
      if (adapter.refundsByKey !== true) continue;
      const answer = await adapter.lookup(askedOf(row, this.deps.currency)).catch((): AdapterOutcome => ({ status: "unreachable" }));
      const waited = this.deps.now() - row.requested_at >= this.deps.providerTimeoutMs(row.tender);
      const outcome =
        answer.status === "approved"
          ? "refunded"
          : answer.status === "declined" || answer.status === "cancelled" || (answer.status === "not_found" && waited)
            ? "not_refunded"
            : null;
      if (!outcome) continue;
      const providerRef = answer.status === "approved" ? answer.processorRef : null;
      const entry: AuditEntry = {
        action: ELECTRONIC_LOOKED_UP,
        employeeId: row.employee_id,
        entityType: "sale",
        entityId: row.refund_id,
        detail: { originalSaleId: saleId, tender: row.tender, amount: row.amount, idempotencyKey: row.idempotency_key, answer: answer.status, providerRef },
      };
      if ((await this.record(row.id, outcome, providerRef, entry)) === "recorded") learned += 1;
    }
    return learned;
  }

  /**
   * Asks the terminal to pay back and waits for its answer until the provider's time-out has run
   * since the request was asked, as a payment waits for its terminal: no page waits on a request
   * past the moment from which another page may settle it.
   */
  private ask(refund: () => Promise<RefundOutcome>, deadline: number): Promise<Reply> {
    const answer = Promise.resolve().then(refund);
    return new Promise((resolve) => {
      const stopTimer = this.deps.after(Math.max(0, deadline - this.deps.now()), () => resolve({ timedOut: answer }));
      answer.then(
        (a) => {
          stopTimer();
          resolve({ answer: a });
        },
        (error: unknown) => {
          stopTimer();
          resolve({ error });
        },
      );
    });
  }

  /**
   * Records a terminal's answer on its request, with its audit entry, in one batch. A request
   * settled meanwhile takes no answer: one that contradicts the record (paid back, recorded as
   * not paid back; declined, recorded as paid back, when the customer may be owed the money) is
   * kept as a conflict, which holds the sale until a supervisor settles it, one that agrees as a
   * late answer; each is audited as what it is.
   */
  private async record(requestId: string, outcome: "refunded" | "failed" | "not_refunded", providerRef: string | null, entry: AuditEntry): Promise<Kept> {
    const at = this.deps.now();
    try {
      await this.deps.audit.write([entry], [answerStatement(requestId, outcome, providerRef, at)]);
      return "recorded";
    } catch (e) {
      if (!String(e).includes(ALREADY_SETTLED)) throw e;
    }
    const row = await this.deps.db.get<Pick<RefundRequestRow, "id" | "refund_id" | "original_sale_id" | "outcome"> & { settled_by: string | null }>(
      "SELECT id, refund_id, original_sale_id, outcome, settled_by FROM refund_request WHERE id = ?",
      [requestId],
    );
    if (!row) throw new Error(`refund request ${requestId} is not stored`);
    const conflict = (outcome === "refunded") !== (row.outcome === "refunded");
    const detail = { ...entry.detail, requestId, answer: outcome, recordedAs: row.outcome, recordedBy: row.settled_by };
    const kept: AuditEntry = { ...entry, action: conflict ? ELECTRONIC_CONFLICT : ELECTRONIC_LATE_ANSWER, detail };
    await this.deps.audit.write([kept], conflict ? [conflictStatement(row, row.outcome, providerRef, at)] : []);
    return conflict ? "conflict" : "late";
  }

  /** A terminal's answer that came after the lane stopped waiting for it, recorded, or kept, as such. */
  private async recordLate(answer: RefundOutcome, asked: AdapterRefundRequest, tender: RefundTender, c: Asking): Promise<void> {
    const late = (entry: AuditEntry): AuditEntry => ({ ...entry, detail: { ...entry.detail, late: true } });
    const answered = { asked, refundId: c.refundId, late: true };
    if (answer.status === "refunded") {
      const entry = late(this.sentEntry(paidBackBy(tender, answer.processorRef), c));
      await this.recordOrKeep({ ...answered, outcome: "refunded", providerRef: answer.processorRef, entry });
      return;
    }
    const message = answer.status === "failed" ? answer.message : "no answer";
    await this.recordOrKeep({ ...answered, outcome: "failed", providerRef: null, entry: late(this.failedEntry(tender, message, c)) });
  }

  /** The terminal refused to pay the tender back. */
  private failedEntry(tender: RefundTender, message: string, c: Asking): AuditEntry {
    return {
      action: ELECTRONIC_FAILED,
      employeeId: c.approval.cashier.employeeId,
      entityId: c.refundId,
      detail: { tender: tender.kind, amount: tender.amount, message, alreadyRefunded: c.alreadyRefunded },
    };
  }

  /** What the terminal is about to be asked to pay back, and under which key. */
  private requestedEntry(asked: AdapterRefundRequest, tender: RefundTender, c: Asking): AuditEntry {
    return refundEntry(ELECTRONIC_REQUESTED, c.approval, asked.saleId, {
      original: c.receipt.receiptNo,
      originalSaleId: c.receipt.saleId,
      tender: asked.tender,
      amount: asked.amountMinor,
      idempotencyKey: asked.idempotencyKey,
      paymentId: asked.paymentId,
      originalPaymentId: tender.originalPaymentId ?? null,
    });
  }

  /** Written as soon as the money went back, before anything records the return. */
  private sentEntry(payment: RefundPayment, c: Asking): AuditEntry {
    return refundEntry(ELECTRONIC_SENT, c.approval, c.refundId, {
      original: c.receipt.receiptNo,
      originalSaleId: c.receipt.saleId,
      tender: payment.kind,
      amount: payment.amount,
      originalPaymentId: payment.originalPaymentId ?? null,
      providerRef: payment.providerRef ?? null,
    });
  }
}
