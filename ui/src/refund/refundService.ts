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
import type { AdapterOutcome, PaymentAdapter, RefundOutcome, RefundRequest as AdapterRefundRequest } from "../core/sale/paymentTypes";
import { receiptNumber } from "../core/sale/receiptNumber";
import type { SaleContext } from "../core/sale/saleContext";
import type { FiscalStamp } from "../core/sale/saleRecordTypes";
import { checkPermission } from "../core/staff/permissions";
import { quoteRefund, tenderLabel } from "./refundArithmetic";
import { buildRefundableReceipt, type SaleReads } from "./refundableReceipt";
import { creditNote, refundReceiptModel, type RefundDocumentInput } from "./refundDocuments";
import {
  ELECTRONIC_FAILED,
  ELECTRONIC_LOOKED_UP,
  ELECTRONIC_REQUESTED,
  ELECTRONIC_SENT,
  ELECTRONIC_SETTLED,
  findSales,
  readCreditedPayments,
  readRefundedPayments,
  readReturnedLines,
  readSaleHead,
  readSaleLines,
  readSaleSdcId,
  readSaleTaxRates,
  REFUND_OF,
} from "./refundReads";
import type {
  QuoteResult,
  RefundableReceipt,
  RefundableSale,
  RefundApproval,
  RefundPayment,
  RefundQuery,
  RefundQuote,
  RefundRequest,
  RefundResult,
  RefundTender,
  SettleOutcome,
  SettleResult,
} from "./refundTypes";
import {
  askedOf,
  claimStatement,
  CLAIM_EXCEEDS_PAYMENT,
  CLAIM_UNSETTLED,
  outcomeStatement,
  readUnsettled,
  RETURN_EXCEEDS_SOLD,
  type RefundRequestRow,
} from "./refundRequests";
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
  now?: Clock;
  newId?: NewId;
}

type Refusal = Extract<RefundResult, { ok: false }>;

const refusal = (reason: Refusal["reason"], detail?: string): Refusal =>
  detail === undefined ? { ok: false, reason } : { ok: false, reason, detail };

export const REFUND_IN_PROGRESS_DETAIL =
  "Another refund of this receipt is being paid back electronically, or its outcome was never recorded. Nothing was sent: open the receipt again to see it.";

/** The terminal may have paid back: said as what is known, never as money sent. */
export const unsettledDetail = (label: string) =>
  `${label}: the terminal's answer was not recorded, so the money may have been paid back. Nothing more was sent; a supervisor settles it on this receipt from the terminal's own records.`;

/** The terminal paid back, and the lane could not record it. */
export const paidUnrecordedDetail = (label: string) =>
  `${label}: the terminal paid the money back, but the lane could not record the return. A supervisor records it on this receipt as paid back.`;

/** What the database's guards said when they refused a claim or a return, as the screen's reason. */
function guardRefusal(e: unknown): Refusal | null {
  const text = String(e);
  if (text.includes(CLAIM_UNSETTLED)) return refusal("refund_in_progress", REFUND_IN_PROGRESS_DETAIL);
  if (text.includes(RETURN_EXCEEDS_SOLD)) return refusal("quantity_exceeds_remaining");
  if (text.includes(CLAIM_EXCEEDS_PAYMENT)) return refusal("payment_exceeds_remaining");
  return null;
}

/** Where an electronic tender stopped: refused before asking, or asked with no usable answer. */
type PayBackStop = { result: RefundResult };

export class RefundService {
  private readonly db: DatabaseClient;
  private readonly market: MarketProfile;
  private readonly now: Clock;
  private readonly newId: NewId;
  // Executes run one after another, each re-reading what is left of the sale inside its turn.
  // Across pages and processes the database's guards keep two refunds of a sale apart.
  private turn: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: RefundServiceDeps) {
    this.db = deps.db;
    this.market = deps.market;
    this.now = deps.now ?? systemClock;
    this.newId = deps.newId ?? (() => newUuidV7(this.now()));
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
   * Asks the providers that keep their refunds by key what became of the sale's unsettled
   * requests, and records each answer; answers how many it settled. A provider that does not keep
   * them (a terminal that remembers only its payments) is not asked: its "not found" proves nothing.
   */
  lookUpUnsettled(saleId: string): Promise<number> {
    return this.inTurn(async () => {
      let learned = 0;
      for (const row of await readUnsettled(this.db, saleId)) {
        if (row.outcome !== "asked") continue;
        const adapter = this.deps.adapterFor(row.tender);
        if (adapter.refundsByKey !== true) continue;
        const answer = await adapter.lookup(askedOf(row, this.market.currency)).catch((): AdapterOutcome => ({ status: "unreachable" }));
        const outcome =
          answer.status === "approved" ? "refunded" : answer.status === "declined" || answer.status === "cancelled" || answer.status === "not_found" ? "not_refunded" : null;
        if (!outcome) continue;
        const providerRef = answer.status === "approved" ? answer.processorRef : null;
        const entry: AuditEntry = {
          action: ELECTRONIC_LOOKED_UP,
          employeeId: row.employee_id,
          entityType: "sale",
          entityId: row.refund_id,
          detail: { originalSaleId: saleId, tender: row.tender, amount: row.amount, idempotencyKey: row.idempotency_key, answer: answer.status, providerRef },
        };
        await this.deps.audit.write([entry], [outcomeStatement(row.id, outcome, providerRef, null, this.now())]);
        learned += 1;
      }
      return learned;
    });
  }

  /**
   * Settles an unsettled refund from what the terminal's own records show, as a supervisor says:
   * paid back writes its return with those payments, as the refund would have; not paid back
   * leaves the sale refundable again. Both are audited.
   */
  settle(refundId: string, outcome: SettleOutcome, approval: RefundApproval): Promise<SettleResult> {
    return this.inTurn(() => this.settleNow(refundId, outcome, approval));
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
    if (!approval?.approver || !checkPermission(approval.approver, "refund", 0).ok) return refusal("supervisor_required");
    if (typeof request?.reason !== "string" || request.reason.trim() === "") return refusal("reason_required");
    const reads = await this.read(request.saleId);
    if (!reads) return refusal("receipt_not_found");
    if (reads.unsettled.length > 0) return refusal("refund_in_progress", REFUND_IN_PROGRESS_DETAIL);
    const receipt = buildRefundableReceipt(reads);
    const quoted = this.quote(receipt, request);
    if (!quoted.ok) return quoted;
    const quote = quoted.b;

    const refundId = this.newId();
    const at = this.now();
    await this.deps.audit.append(refundEntry("refund.started", approval, refundId, { original: receipt.receiptNo, payout: request.payout }));

    const paid: RefundPayment[] = [];
    const stopped = await this.payBack(quote, receipt, request, refundId, approval, paid);
    if (stopped) return stopped.result;
    try {
      return await this.writeReturn({ receipt, quote, request, approval, payments: paid, refundId, at, taxRows: reads.taxes }, [], []);
    } catch (e) {
      const sent = paid.find((p) => p.entry === "integrated");
      // The money went back and nothing records it as a return: say so, never invite a retry.
      if (sent) return refusal("refund_unsettled", paidUnrecordedDetail(tenderLabel(sent.kind)));
      // Another page or process returned the goods since this one read the sale.
      const guarded = guardRefusal(e);
      if (guarded) return guarded;
      throw e;
    }
  }

  private async settleNow(refundId: string, outcome: SettleOutcome, approval: RefundApproval): Promise<SettleResult> {
    if (!approval?.approver || !checkPermission(approval.approver, "refund", 0).ok) return refusal("supervisor_required");
    const first = await this.db.get<{ original_sale_id: string }>("SELECT original_sale_id FROM refund_request WHERE refund_id = ? LIMIT 1", [refundId]);
    const reads = first ? await this.read(first.original_sale_id) : null;
    const rows = reads?.unsettled.filter((q) => q.refund_id === refundId) ?? [];
    if (!reads || rows.length === 0) return refusal("nothing_to_settle", "This refund is already settled. Open the receipt again.");
    const at = this.now();
    const settledEntry = refundEntry(ELECTRONIC_SETTLED, approval, refundId, {
      original: reads.head.receipt_no,
      originalSaleId: reads.head.id,
      outcome,
      requests: rows.map((q) => ({ tender: q.tender, amount: q.amount, idempotencyKey: q.idempotency_key, recorded: q.outcome })),
    });
    const asked = rows.filter((q) => q.outcome === "asked");
    if (outcome === "not_paid_back") {
      // A terminal that answered that it paid back did pay: that refund can only be written.
      if (asked.length < rows.length) return refusal("refund_unsettled", paidUnrecordedDetail(tenderLabel(rows.find((q) => q.outcome === "refunded")!.tender)));
      await this.deps.audit.write([settledEntry], asked.map((q) => outcomeStatement(q.id, "not_refunded", null, approval.approver.employeeId, at)));
      return { ok: true, settled: "not_paid_back" };
    }
    const receipt = buildRefundableReceipt(reads);
    const { request, quote } = this.settledQuote(receipt, rows);
    if (!quote) return refusal("quantity_exceeds_remaining");
    const payments = quote.tenders.map((t): RefundPayment => {
      const ref = t.originalPaymentId === undefined ? null : REFUND_OF + t.originalPaymentId;
      const original = t.originalPaymentId === undefined ? {} : { originalPaymentId: t.originalPaymentId };
      const row = rows.find((q) => q.tender === t.kind && (q.original_payment_id ?? undefined) === t.originalPaymentId);
      if (!row) return { kind: t.kind, amount: t.amount, ref, entry: "local", ...original };
      return { kind: t.kind, amount: t.amount, ref, entry: "integrated", ...(row.provider_ref !== null && { providerRef: row.provider_ref }), ...original };
    });
    const written = await this.writeReturn(
      { receipt, quote, request, approval, payments, refundId, at, taxRows: reads.taxes },
      [settledEntry],
      asked.map((q) => outcomeStatement(q.id, "refunded", null, approval.approver.employeeId, at)),
    ).catch((e: unknown) => {
      const guarded = guardRefusal(e);
      if (guarded) return guarded;
      throw e;
    });
    return written.ok ? { ...written, settled: "paid_back" } : written;
  }

  /**
   * The refund as it was asked, quoted again on the sale as it stands: the unsettled request kept
   * every other refund off the sale, so it is the quote the refund had. A request older than the
   * stored refund carries only its money, and is written as a return of that money alone.
   */
  private settledQuote(receipt: RefundableReceipt, rows: RefundRequestRow[]): { request: RefundRequest; quote: RefundQuote | null } {
    const stored = rows.find((q) => q.request_json !== null)?.request_json;
    if (stored) {
      const request = JSON.parse(stored) as RefundRequest;
      const quoted = this.quote(receipt, request);
      return { request, quote: quoted.ok ? quoted.b : null };
    }
    const total = rows.reduce((sum, q) => sum + q.amount, 0);
    const request: RefundRequest = {
      saleId: receipt.saleId, lines: [], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason: "Electronic refund settled", restock: false,
    };
    const tenders = rows.map((q): RefundTender => ({ kind: q.tender, amount: q.amount, label: tenderLabel(q.tender), ...(q.original_payment_id !== null && { originalPaymentId: q.original_payment_id }) }));
    return { request, quote: { lines: [], subtotal: total, tax: 0, taxByCode: [], restockingFee: 0, adjustment: 0, payout: total, tenders } };
  }

  /** Numbers the return, writes it in one batch with the given extra entries and statements, stamps its credit note. */
  private async writeReturn(docsIn: Omit<RefundDocumentInput, "receiptNo" | "ctx" | "market">, entries: AuditEntry[], statements: Statement[]): Promise<RefundResult> {
    const { at, payments: paid, quote } = docsIn;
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
    await this.deps.audit.write([...entries, records.completed], [...statements, ...records.statements, ...(pending ? [fiscalRecordStatement(pending)] : [])]);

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
   * Pays back each tender in quote order into `paid`, electronic ones through their adapter, each
   * asked only after its claim on the sale is stored; answers where it stopped, or null when every
   * tender went back.
   */
  private async payBack(
    quote: RefundQuote,
    receipt: RefundableReceipt,
    request: RefundRequest,
    refundId: string,
    approval: RefundApproval,
    paid: RefundPayment[],
  ): Promise<PayBackStop | null> {
    const sentElectronically = () => paid.filter((p) => p.entry === "integrated");
    const stop = (result: RefundResult): PayBackStop => ({ result });
    // Earlier tenders of this refund went back: what they paid stays claimed until a supervisor writes it.
    const stopAfterSent = (whenAlone: RefundResult) =>
      stop(sentElectronically().length > 0 ? refusal("refund_unsettled", paidUnrecordedDetail(tenderLabel(sentElectronically()[0]!.kind))) : whenAlone);

    for (const tender of quote.tenders) {
      const ref = tender.originalPaymentId === undefined ? null : REFUND_OF + tender.originalPaymentId;
      const original = tender.originalPaymentId === undefined ? {} : { originalPaymentId: tender.originalPaymentId };
      const electronic = this.market.tenders.some((t) => t.kind === tender.kind && t.electronic);
      if (!electronic) {
        paid.push({ kind: tender.kind, amount: tender.amount, ref, entry: "local", ...original });
        continue;
      }
      const label = tenderLabel(tender.kind);
      const adapter = this.deps.adapterFor(tender.kind);
      if (!adapter.refund) return stopAfterSent(refusal("electronic_refund_unavailable", `${label} refunds are not supported by this terminal: choose Cash or Store credit.`));
      const asked: AdapterRefundRequest = {
        paymentId: this.newId(),
        saleId: refundId,
        idempotencyKey: this.newId(),
        amountMinor: tender.amount,
        currency: this.market.currency,
        tender: tender.kind,
        allowPartial: false,
      };
      // The claim: stored with its audit entry in one transaction before the terminal is asked,
      // refused by the database while another refund of the sale is unsettled or the goods or
      // the payment are no longer there. A refused claim asked nothing of the terminal.
      const claim = claimStatement({
        asked,
        originalSaleId: receipt.saleId,
        originalPaymentId: tender.originalPaymentId ?? null,
        provider: adapter.provider,
        employeeId: approval.cashier.employeeId,
        approverId: approval.approver.employeeId,
        request,
        at: this.now(),
      });
      try {
        await this.deps.audit.write([this.requestedEntry(asked, tender, receipt, approval)], [claim]);
      } catch (e) {
        const guarded = guardRefusal(e);
        if (guarded && sentElectronically().length === 0) return stop(guarded);
        throw e;
      }
      let outcome: RefundOutcome;
      try {
        outcome = await adapter.refund(asked, tender.reference ?? "");
      } catch {
        // No answer: the terminal may or may not have paid back. The stored claim keeps the sale
        // from every other refund until the lane learns, or a supervisor records, what happened.
        return stop(refusal("refund_unsettled", unsettledDetail(label)));
      }
      if (outcome.status !== "refunded") {
        const message = outcome.status === "failed" ? outcome.message : "no answer";
        const failed: AuditEntry = {
          action: ELECTRONIC_FAILED,
          employeeId: approval.cashier.employeeId,
          entityId: refundId,
          detail: { tender: tender.kind, amount: tender.amount, message, alreadyRefunded: sentElectronically() },
        };
        const stored = await this.deps.audit.write([failed], [outcomeStatement(asked.paymentId, "failed", null, null, this.now())]).then(
          () => true,
          () => false,
        );
        if (!stored) return stop(refusal("refund_unsettled", unsettledDetail(label)));
        return stopAfterSent(refusal("electronic_refund_failed", `${label}: ${message}. Choose Cash or Store credit.`));
      }
      const payment: RefundPayment = { kind: tender.kind, amount: tender.amount, ref, entry: "integrated", providerRef: outcome.processorRef, ...original };
      paid.push(payment);
      // Best kept: the return written next records the payment too, and settles the claim.
      await this.deps.audit
        .write([this.sentEntry(payment, receipt, refundId, approval)], [outcomeStatement(asked.paymentId, "refunded", outcome.processorRef, null, this.now())])
        .catch(() => undefined);
    }
    return null;
  }

  /** What the terminal is about to be asked to pay back, and under which key. */
  private requestedEntry(asked: AdapterRefundRequest, tender: RefundTender, receipt: RefundableReceipt, approval: RefundApproval): AuditEntry {
    return refundEntry(ELECTRONIC_REQUESTED, approval, asked.saleId, {
      original: receipt.receiptNo,
      originalSaleId: receipt.saleId,
      tender: asked.tender,
      amount: asked.amountMinor,
      idempotencyKey: asked.idempotencyKey,
      paymentId: asked.paymentId,
      originalPaymentId: tender.originalPaymentId ?? null,
    });
  }

  /** Written as soon as the money went back, before anything records the return. */
  private sentEntry(payment: RefundPayment, receipt: RefundableReceipt, refundId: string, approval: RefundApproval): AuditEntry {
    return refundEntry(ELECTRONIC_SENT, approval, refundId, {
      original: receipt.receiptNo,
      originalSaleId: receipt.saleId,
      tender: payment.kind,
      amount: payment.amount,
      originalPaymentId: payment.originalPaymentId ?? null,
      providerRef: payment.providerRef ?? null,
    });
  }
}
