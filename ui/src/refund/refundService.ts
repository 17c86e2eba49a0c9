// Finds completed sales, loads one as a refundable receipt, quotes a refund and executes it: the
// approver's permission, electronic refunds through the adapters, the receipt number, the return
// written as one batch, the credit note, the refund receipt.
import type { AuditEntry, AuditLog } from "../core/db/auditLog";
import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../core/db/hlc";
import { newUuidV7, type NewId } from "../core/db/ids";
import { fiscalRecordStatement } from "../core/db/laneRepository";
import type { FiscalQueue } from "../core/fiscal/fiscalQueue";
import type { MarketProfile } from "../core/pricing/market";
import { businessDate } from "../core/sale/calendar";
import { submitOnce } from "../core/sale/completion/completeSale";
import type { PaymentAdapter } from "../core/sale/paymentTypes";
import { receiptNumber } from "../core/sale/receiptNumber";
import type { SaleContext } from "../core/sale/saleContext";
import type { FiscalStamp } from "../core/sale/saleRecordTypes";
import { checkPermission, type Actor } from "../core/staff/permissions";
import type { LogLevel } from "../host/logLine";
import { ELECTRONIC_SETTLED, RefundAnswers, refundOf, type Claimed, type Refunder } from "./refundAnswers";
import { quoteRefund, tenderLabel } from "./refundArithmetic";
import { buildRefundableReceipt, type SaleReads } from "./refundableReceipt";
import { creditNote, refundReceiptModel, type RefundDocumentInput } from "./refundDocuments";
import {
  findSales,
  readCreditedPayments,
  readRefundedPayments,
  readReturnedLines,
  readSaleHead,
  readSaleLines,
  readSaleSdcId,
  readSaleTaxRates,
} from "./refundReads";
import type {
  FinishMode,
  QuoteResult,
  RefundableReceipt,
  RefundableSale,
  RefundApproval,
  RefundAsked,
  RefundPayment,
  RefundPick,
  RefundQuery,
  RefundRequest,
  RefundResult,
  RefundTender,
  Settlement,
  SettleOutcome,
  SettleResult,
  UnsettledRefund,
} from "./refundTypes";
import {
  ALREADY_SETTLED,
  answerStatement,
  CLAIM_EXCEEDS_PAYMENT,
  CLAIM_UNSETTLED,
  CONFLICT_OPEN,
  CONFLICT_SETTLED,
  readUnsettled,
  RETURN_EXCEEDS_SOLD,
  settleConflictStatement,
  settleStatement,
} from "./refundRequests";
import { awaitingTerminalText, settlementOf } from "./refundSettlement";
import { buildReturnRecords, refundEntry } from "./returnRecords";

export interface RefundServiceDeps {
  db: DatabaseClient;
  market: MarketProfile;
  audit: Pick<AuditLog, "append" | "write">;
  hlc: HybridLogicalClock;
  /** Null when E-VAT stamping is off. */
  fiscal: FiscalQueue | null;
  adapterFor(kind: string): PaymentAdapter;
  /** The lane's "receipt" counter, shared with sales, committed at once. */
  nextReceiptSeq(): Promise<number>;
  ctx: SaleContext;
  /** How long the tender's terminal or provider may take to answer, as the lane waits for a payment. */
  providerTimeoutMs(tender: string): number;
  now?: Clock;
  newId?: NewId;
  /** Runs `fn` once after `ms`; the answer cancels it. A timer by default. */
  after?(ms: number, fn: () => void): () => void;
  /** Where a terminal's late answer that could not be recorded is reported. */
  log(level: LogLevel, message: string): void;
}

const timer = (ms: number, fn: () => void) => {
  const id = setTimeout(fn, ms);
  return () => clearTimeout(id);
};

type Refusal = Extract<RefundResult, { ok: false }>;

/** Who may approve a refund, or settle one: someone holding "refund". */
export const mayApproveRefund = (approver: Actor): boolean => checkPermission(approver, "refund", 0).ok;

const refusal = (reason: Refusal["reason"], detail?: string): Refusal =>
  detail === undefined ? { ok: false, reason } : { ok: false, reason, detail };

export const REFUND_IN_PROGRESS_DETAIL =
  "Another refund of this receipt is being paid back electronically, or its outcome was never recorded. Nothing was sent: open the receipt again to see it.";

/** Who pays a tender back: a card terminal, or, for mobile money, its provider; and whose records show what it did. */
function payer(kind: string) {
  return kind === "mobile_money"
    ? { label: tenderLabel(kind), it: "its provider", its: "its provider's", records: "the provider's" }
    : { label: tenderLabel(kind), it: "the terminal", its: "the terminal's", records: "the terminal's" };
}

/** The terminal may have paid back: said as what is known, never as money sent. */
export const unsettledDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.its} answer was not recorded, so the money may have been paid back. Nothing more was sent; a supervisor settles it on this receipt from ${p.records} own records.`;
};

/** The terminal paid back, and the lane could not record it: a supervisor settles it, with any part not yet paid. */
export const paidUnrecordedDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} paid the money back, but the lane could not record the return. A supervisor settles it on this receipt.`;
};

/** Part of the refund went back and the rest did not: nothing of it is written until a supervisor finishes it. */
export const partPaidDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} paid its part back, and the rest of the refund was not paid. A supervisor finishes it on this receipt.`;
};

/** The time-out ran with no answer: the request ends there, and what the terminal or provider does later is recorded when it comes. */
export const timedOutDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} did not answer within its time-out, so the money may yet be paid back. Nothing more was sent; a supervisor settles it on this receipt from ${p.records} own records.`;
};

/** A terminal paid back after its request was recorded as not paid back: the sale waits for a supervisor. */
export const CONFLICT_DETAIL =
  "A terminal paid back a refund of this receipt after it was recorded as not paid back. Nothing was sent: a supervisor settles it on this receipt from the terminal's own records.";

/** Settling now could undo what a terminal is paying back for another page: nothing is recorded before the time-out has run. */
export const awaitingTerminalDetail = (from: number) => `${awaitingTerminalText(from)} Nothing was recorded.`;

export const ALREADY_SETTLED_DETAIL = "This was settled meanwhile, on this page or another. Open the receipt again to see what is left.";
export const RECORD_FIRST_DETAIL = "A tender of this refund has no answer recorded: record what the terminal's records show for it first.";

/** What the database's guards said when they refused a claim or a return, as the screen's reason. */
function guardRefusal(e: unknown): Refusal | null {
  const text = String(e);
  if (text.includes(CLAIM_UNSETTLED)) return refusal("refund_in_progress", REFUND_IN_PROGRESS_DETAIL);
  if (text.includes(CONFLICT_OPEN)) return refusal("refund_unsettled", CONFLICT_DETAIL);
  if (text.includes(RETURN_EXCEEDS_SOLD)) return refusal("quantity_exceeds_remaining");
  if (text.includes(CLAIM_EXCEEDS_PAYMENT)) return refusal("payment_exceeds_remaining");
  return null;
}

/** Where an electronic tender stopped: refused before asking, or asked with no usable answer. */
type PayBackStop = { result: RefundResult };

/** A tender paid back; `recordWith` names its request when its answer is still to be recorded, with the return. */
type PaidBack = RefundPayment & { recordWith?: string };

/** What a return is written from, but for its number and the lane's own context. */
type ReturnDocs = Omit<RefundDocumentInput, "receiptNo" | "ctx" | "market">;

const ALREADY = refusal("nothing_to_settle", ALREADY_SETTLED_DETAIL);

export class RefundService {
  private readonly db: DatabaseClient;
  private readonly market: MarketProfile;
  private readonly now: Clock;
  private readonly newId: NewId;
  // Executes run one after another, each re-reading what is left of the sale inside its turn.
  // Across pages and processes the database's guards keep two refunds of a sale apart.
  private turn: Promise<unknown> = Promise.resolve();
  private readonly answers: RefundAnswers;
  private readonly lookingUp = new Map<string, Promise<number>>();

  constructor(private readonly deps: RefundServiceDeps) {
    this.db = deps.db;
    this.market = deps.market;
    this.now = deps.now ?? systemClock;
    this.newId = deps.newId ?? (() => newUuidV7(this.now()));
    this.answers = new RefundAnswers({
      db: deps.db,
      audit: deps.audit,
      currency: deps.market.currency,
      adapterFor: (kind) => deps.adapterFor(kind),
      providerTimeoutMs: (tender) => deps.providerTimeoutMs(tender),
      now: this.now,
      newId: this.newId,
      after: deps.after ?? timer,
      log: (level, message) => deps.log(level, message),
    });
  }

  find(query: RefundQuery = {}): Promise<RefundableSale[]> {
    return findSales(this.db, query);
  }

  async load(saleId: string): Promise<RefundableReceipt | null> {
    const reads = await this.read(saleId);
    return reads ? buildRefundableReceipt(reads) : null;
  }

  quote(receipt: RefundableReceipt, request: RefundRequest): QuoteResult {
    return quoteRefund(receipt, request, this.market);
  }

  execute(request: RefundRequest, approval: RefundApproval): Promise<RefundResult> {
    return this.inTurn(() => this.executeNow(request, approval));
  }

  /**
   * Records what the providers that keep their refunds by key say of the sale's unsettled ones;
   * answers how many. Outside the turn, once at a time per sale: a provider slow to answer holds up
   * no refund of this page, and what it answers is recorded under the database's guards, whatever
   * was settled meanwhile.
   */
  lookUpUnsettled(saleId: string): Promise<number> {
    const running = this.lookingUp.get(saleId);
    if (running) return running;
    const looking = this.answers.lookUp(saleId).finally(() => this.lookingUp.delete(saleId));
    this.lookingUp.set(saleId, looking);
    return looking;
  }

  /** Where the receipt's first unsettled refund stands; `picks` are the goods of one whose refund was not kept. */
  settlement(receipt: RefundableReceipt, picks: readonly RefundPick[]): Settlement | null {
    const refund = receipt.unsettled[0];
    return refund ? this.settlementOf(receipt, refund, picks) : null;
  }

  /**
   * A supervisor records what the terminal's own records show of one tender asked of it. When that
   * leaves nothing of the refund unpaid, its return is written with it; when nothing went back,
   * the sale is refundable again. Audited either way.
   */
  settle(requestId: string, outcome: SettleOutcome, approval: RefundApproval): Promise<SettleResult> {
    return this.inTurn(() => this.settleNow(requestId, outcome, approval));
  }

  /**
   * Writes the return of a refund of which part or all went back, paying what is left as the
   * supervisor chose: the terminal asked again under the same refund, cash or store credit.
   * `picks` are the goods of a refund whose request was not kept.
   */
  finish(refundId: string, mode: FinishMode, approval: RefundApproval, picks: readonly RefundPick[] = []): Promise<SettleResult> {
    return this.inTurn(() => this.finishNow(refundId, mode, approval, picks));
  }

  private inTurn<T>(run: () => Promise<T>): Promise<T> {
    const next = this.turn.then(run);
    this.turn = next.catch(() => undefined);
    return next;
  }

  private async read(saleId: string): Promise<SaleReads | null> {
    if (typeof saleId !== "string") return null;
    const head = await readSaleHead(this.db, saleId);
    if (!head) return null;
    const [lines, taxes, returned, payments, refundedByPayment, sdcId, unsettled] = await Promise.all([
      readSaleLines(this.db, saleId),
      readSaleTaxRates(this.db, saleId),
      readReturnedLines(this.db, saleId),
      readCreditedPayments(this.db, saleId),
      readRefundedPayments(this.db, saleId),
      readSaleSdcId(this.db, saleId),
      readUnsettled(this.db, saleId),
    ]);
    return { head, lines, taxes, returned, payments, refundedByPayment, sdcId, unsettled };
  }

  private async executeNow(request: RefundRequest, approval: RefundApproval): Promise<RefundResult> {
    if (!approval?.approver || !mayApproveRefund(approval.approver)) return refusal("supervisor_required");
    if (typeof request?.reason !== "string" || request.reason.trim() === "") return refusal("reason_required");
    const reads = await this.read(request.saleId);
    if (!reads) return refusal("receipt_not_found");
    if (reads.unsettled.some((q) => q.conflict_at !== null)) return refusal("refund_unsettled", CONFLICT_DETAIL);
    if (reads.unsettled.length > 0) return refusal("refund_in_progress", REFUND_IN_PROGRESS_DETAIL);
    const receipt = buildRefundableReceipt(reads);
    const quoted = this.quote(receipt, request);
    if (!quoted.ok) return quoted;
    const quote = quoted.b;

    const refundId = this.newId();
    const at = this.now();
    await this.deps.audit.append(refundEntry("refund.started", approval, refundId, { original: receipt.receiptNo, payout: request.payout }));

    return this.payAndWrite({ receipt, quote, request, approval, refundId, at, taxRows: reads.taxes }, quote.tenders, [], []);
  }

  private settlementOf(receipt: RefundableReceipt, refund: UnsettledRefund, picks: readonly RefundPick[]): Settlement {
    return settlementOf(receipt, refund, picks, {
      quote: (r, request) => this.quote(r, request),
      electronic: (kind) => this.electronic(kind),
      canAsk: (kind) => this.deps.adapterFor(kind).refund !== undefined,
      timeoutMs: (kind) => this.deps.providerTimeoutMs(kind),
    });
  }

  /**
   * Refused while a terminal may still be answering the refund for some page: judged from its
   * stored requests and this lane's clock, never from what a page last showed.
   */
  private awaitingTerminal(s: Settlement, at: number): Refusal | null {
    return s.settleFrom !== null && at < s.settleFrom ? refusal("awaiting_terminal", awaitingTerminalDetail(s.settleFrom)) : null;
  }

  private electronic(kind: string): boolean {
    return this.market.tenders.some((t) => t.kind === kind && t.electronic);
  }

  /** The refund as stored now, with its sale: never what a page last showed. */
  private async unsettledRefund(refundId: string): Promise<{ reads: SaleReads; receipt: RefundableReceipt; refund: UnsettledRefund } | null> {
    const first = await this.db.get<{ original_sale_id: string }>("SELECT original_sale_id FROM refund_request WHERE refund_id = ? LIMIT 1", [refundId]);
    const reads = first ? await this.read(first.original_sale_id) : null;
    if (!reads) return null;
    const receipt = buildRefundableReceipt(reads);
    const refund = receipt.unsettled.find((u) => u.refundId === refundId);
    return refund ? { reads, receipt, refund } : null;
  }

  private async settleNow(requestId: string, outcome: SettleOutcome, approval: RefundApproval): Promise<SettleResult> {
    if (!approval?.approver || !mayApproveRefund(approval.approver)) return refusal("supervisor_required");
    const row = await this.db.get<{ refund_id: string }>("SELECT refund_id FROM refund_request WHERE id = ?", [requestId]);
    const found = row ? await this.unsettledRefund(row.refund_id) : null;
    const asked = found?.refund.requests.find((q) => q.requestId === requestId);
    if (!found || !asked || (asked.outcome !== "asked" && asked.conflict === null)) return ALREADY;
    const { reads, receipt, refund } = found;
    const at = this.now();
    const early = this.awaitingTerminal(this.settlementOf(receipt, refund, []), at);
    if (early) return early;
    const by = approval.approver.employeeId;
    const detail = {
      original: receipt.receiptNo,
      originalSaleId: receipt.saleId,
      requestId,
      tender: asked.tender,
      amount: asked.amount,
      idempotencyKey: asked.idempotencyKey,
      outcome,
      ...(asked.conflict !== null && { conflict: true }),
    };
    const entry = refundEntry(ELECTRONIC_SETTLED, approval, refund.refundId, detail);
    const withChanged = (changed: RefundAsked) =>
      this.settlementOf(receipt, { ...refund, requests: refund.requests.map((q) => (q === asked ? changed : q)) }, []);
    try {
      let statements: Statement[];
      let after: Settlement;
      if (asked.conflict === null) {
        const recorded = outcome === "paid_back" ? "refunded" : "not_refunded";
        statements = [settleStatement(requestId, recorded, by, at)];
        after = withChanged({ ...asked, outcome: recorded });
      } else if (outcome === "not_paid_back") {
        // The terminal's records disprove its late answer: the request stays as it was recorded.
        statements = [settleConflictStatement(requestId, outcome, by, at)];
        after = withChanged({ ...asked, conflict: null });
      } else {
        const providerRef = asked.conflict.providerRef ?? asked.providerRef;
        after = withChanged({ ...asked, outcome: "refunded", providerRef, conflict: null });
        if (await this.wentBackOtherwise(refund.refundId, after)) {
          // The refund's goods or money went back otherwise before the terminal's answer came: it
          // paid them a second time. Recorded so; no return can be written for it.
          await this.deps.audit.write([{ ...entry, detail: { ...detail, paidTwice: true } }], [settleConflictStatement(requestId, outcome, by, at)]);
          return { ok: true, settled: "paid_twice", amount: asked.amount };
        }
        statements = [settleStatement(requestId, "refunded", by, at, providerRef), settleConflictStatement(requestId, outcome, by, at)];
      }
      if (after.next === null && after.wentBack.length === 0) {
        await this.deps.audit.write([entry], statements);
        return { ok: true, settled: "not_paid_back" };
      }
      // Nothing of the refund is left unpaid: its return is written with this record, once.
      if (after.next === null && !after.picksGoods && after.problem === null && after.leftTotal === 0) {
        const written = await this.writeReturn(
          { receipt, quote: after.quote!, request: after.request!, approval, payments: after.wentBack, refundId: refund.refundId, at, taxRows: reads.taxes },
          [entry],
          statements,
        );
        return { ...written, settled: "paid_back" };
      }
      await this.deps.audit.write([entry], statements);
      return { ok: true, settled: "recorded" };
    } catch (e) {
      if (String(e).includes(ALREADY_SETTLED) || String(e).includes(CONFLICT_SETTLED)) return ALREADY;
      const guarded = guardRefusal(e);
      if (guarded) return guarded;
      throw e;
    }
  }

  /** Whether the refund's own return is written, or its goods or money went back through another refund. */
  private async wentBackOtherwise(refundId: string, after: Settlement): Promise<boolean> {
    if (after.problem !== null && after.problem !== "select_items") return true;
    return (await this.db.get("SELECT 1 AS written FROM sale WHERE id = ?", [refundId])) !== undefined;
  }

  private async finishNow(refundId: string, mode: FinishMode, approval: RefundApproval, picks: readonly RefundPick[]): Promise<SettleResult> {
    if (!approval?.approver || !mayApproveRefund(approval.approver)) return refusal("supervisor_required");
    const found = await this.unsettledRefund(refundId);
    if (!found) return ALREADY;
    const { reads, receipt } = found;
    const s = this.settlementOf(receipt, found.refund, picks);
    const early = this.awaitingTerminal(s, this.now());
    if (early) return early;
    if (s.next) return refusal("refund_unsettled", RECORD_FIRST_DETAIL);
    if (s.wentBack.length === 0) return ALREADY;
    if (s.problem !== null || !s.quote || !s.request) return refusal(s.problem ?? "select_items");
    if (!s.modes.includes(mode)) return refusal("invalid_payout");
    const rest: RefundTender[] =
      mode === "as_asked" ? s.left : s.leftTotal > 0 ? [{ kind: mode, amount: s.leftTotal, label: tenderLabel(mode) }] : [];
    const entry = refundEntry(ELECTRONIC_SETTLED, approval, refundId, {
      original: receipt.receiptNo,
      originalSaleId: receipt.saleId,
      finish: mode,
      wentBack: s.wentBack.map((p) => [p.kind, p.amount]),
      rest: rest.map((t) => [t.kind, t.amount]),
    });
    const docs = { receipt, quote: s.quote, request: s.request, approval, refundId, at: this.now(), taxRows: reads.taxes };
    const written = await this.payAndWrite(docs, rest, [...s.wentBack], [entry]);
    return written.ok ? { ...written, settled: "paid_back" } : written;
  }

  /**
   * Pays back `tenders` after those in `paid`, which went back already, and writes the return with
   * all of them and the given audit entries; answers where paying back stopped, if it did.
   */
  private async payAndWrite(docs: Omit<ReturnDocs, "payments">, tenders: readonly RefundTender[], paid: PaidBack[], entries: AuditEntry[]): Promise<RefundResult> {
    const before = paid.length;
    const stopped = await this.payBack(tenders, docs.receipt, docs.request, docs.refundId, docs.approval, paid);
    if (stopped) return stopped.result;
    try {
      return await this.writeReturn({ ...docs, payments: paid }, entries, []);
    } catch (e) {
      const sent = paid.slice(before).find((p) => p.entry === "integrated");
      // The money went back and nothing records it as a return: say so, never invite a retry.
      if (sent) return refusal("refund_unsettled", paidUnrecordedDetail(sent.kind));
      // Another page or process returned the goods since this one read the sale.
      const guarded = guardRefusal(e);
      if (guarded) return guarded;
      throw e;
    }
  }

  /**
   * Numbers the return, writes it in one batch with the given extra entries and statements, stamps
   * its credit note. The tenders this call asked of a terminal are recorded as paid back in the
   * same batch, ahead of the return, whose guards take only what a terminal is known to have paid.
   */
  private async writeReturn(docsIn: Omit<ReturnDocs, "payments"> & { payments: PaidBack[] }, entries: AuditEntry[], statements: Statement[]): Promise<Extract<RefundResult, { ok: true }>> {
    const { at, payments: paid, quote } = docsIn;
    const answered = paid.flatMap((p) => (p.recordWith === undefined ? [] : [answerStatement(p.recordWith, "refunded", p.providerRef ?? null, at)]));
    const seq = await this.deps.nextReceiptSeq();
    const receiptNo = receiptNumber(this.deps.ctx.receiptPrefix, businessDate(at, this.market.timezone), seq, "R");
    const docs: RefundDocumentInput = { ...docsIn, receiptNo, ctx: this.deps.ctx, market: this.market };
    const records = buildReturnRecords(
      { ...docs, businessDate: businessDate(at, this.market.timezone), hlc: this.deps.hlc.tick() },
      { newId: this.newId, tick: () => this.deps.hlc.tick() },
    );
    // The credit note is stored pending with the return, so no written return lacks one.
    const fiscal = this.deps.fiscal !== null && this.market.fiscal.mode === "clearance" ? this.deps.fiscal : null;
    const pending = fiscal ? await fiscal.reserve(creditNote(docs)) : null;
    await this.deps.audit.write([...entries, records.completed], [...statements, ...answered, ...records.statements, ...(pending ? [fiscalRecordStatement(pending)] : [])]);

    let stamp: FiscalStamp | null = null;
    let counter: number | null = null;
    if (fiscal && pending) {
      // The return is written: the stamp's outcome never fails the refund, the flush retries it.
      const stamped = await submitOnce(fiscal, pending);
      stamp = stamped.status === "stamped" ? (stamped.record.stamp ?? null) : null;
      counter = stamped.record.receipt.counter;
    }
    return {
      ok: true,
      receiptNo,
      refundId: docs.refundId,
      model: refundReceiptModel(docs, stamp, counter),
      b: quote,
      cashOut: paid.filter((p) => p.kind === "cash").reduce((sum, p) => sum + p.amount, 0),
    };
  }

  /**
   * Pays back each tender in order into `paid`, after what it holds already, electronic ones through
   * their adapter, each asked only after its claim on the sale is stored; answers where it stopped,
   * or null when every tender went back. Tenders that are not electronic are handed over once the
   * return is written.
   */
  private async payBack(
    tenders: readonly RefundTender[],
    receipt: RefundableReceipt,
    request: RefundRequest,
    refundId: string,
    approval: RefundApproval,
    paid: PaidBack[],
  ): Promise<PayBackStop | null> {
    const start = paid.length;
    const sentElectronically = (): RefundPayment[] =>
      paid
        .slice(start)
        .filter((p) => p.entry === "integrated")
        .map(({ recordWith, ...payment }) => payment);
    const stop = (result: RefundResult): PayBackStop => ({ result });
    // Earlier tenders of this call went back: what they paid stays claimed, and nothing of the
    // rest is recorded as paid, until a supervisor finishes the refund.
    const stopAfterSent = (whenAlone: RefundResult) =>
      stop(sentElectronically().length > 0 ? refusal("refund_unsettled", partPaidDetail(sentElectronically()[0]!.kind)) : whenAlone);

    for (const tender of tenders) {
      if (!this.electronic(tender.kind)) {
        paid.push({ ...refundOf(tender), entry: "local" });
        continue;
      }
      const label = tenderLabel(tender.kind);
      const adapter = this.deps.adapterFor(tender.kind);
      if (!adapter.refund) return stopAfterSent(refusal("electronic_refund_unavailable", `${label} refunds are not supported by this terminal: choose Cash or Store credit.`));
      const asking = { receipt, request, refundId, approval, alreadyRefunded: sentElectronically() };
      let claimed: Claimed;
      try {
        claimed = await this.answers.claim(tender, adapter, asking);
      } catch (e) {
        // A refused claim asked nothing of the terminal.
        const guarded = guardRefusal(e);
        if (guarded) return stopAfterSent(guarded);
        throw e;
      }
      const ended = await this.answers.exchange(adapter as Refunder, claimed, tender, asking);
      if (ended.answer === "timed_out") return stop(refusal("refund_unsettled", timedOutDetail(tender.kind)));
      // No answer: the terminal may or may not have paid back.
      if (ended.answer === "none") return stop(refusal("refund_unsettled", unsettledDetail(tender.kind)));
      if (ended.answer === "failed") {
        if (ended.kept === null) return stop(refusal("refund_unsettled", unsettledDetail(tender.kind)));
        return stopAfterSent(refusal("electronic_refund_failed", `${label}: ${ended.message}. Choose Cash or Store credit.`));
      }
      // Settled on another page just as the answer came: that page's record stands.
      if (ended.kept === "conflict") return stop(refusal("refund_unsettled", CONFLICT_DETAIL));
      if (ended.kept === "late") return stop(ALREADY);
      // Best kept: when recording it alone failed, the return written next records it, with the payment.
      paid.push({ ...ended.payment, ...(ended.kept === null && { recordWith: claimed.asked.paymentId }) });
    }
    return null;
  }
}
