// Finds completed sales, loads one as a refundable receipt, quotes a refund and executes it: the
// approver's permission, electronic refunds through the adapters, the receipt number, the return
// written as one batch, the credit note, the refund receipt. Refunds left unsettled are settled
// through it too, one step at a time.
import type { AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../core/db/hlc";
import { newUuidV7, type NewId } from "../core/db/ids";
import type { FiscalQueue } from "../core/fiscal/fiscalQueue";
import type { MarketProfile } from "../core/pricing/market";
import type { PaymentAdapter } from "../core/sale/paymentTypes";
import type { SaleContext } from "../core/sale/saleContext";
import type { LogLevel } from "../host/logLine";
import { RefundAnswers } from "./refundAnswers";
import { payoutModes, quoteRefund } from "./refundArithmetic";
import { buildRefundableReceipt, type SaleReads } from "./refundableReceipt";
import { RefundPayout } from "./refundPayout";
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
import { CONFLICT_DETAIL, mayApproveRefund, REFUND_IN_PROGRESS_DETAIL, refusal } from "./refundRefusals";
import { readUnsettled } from "./refundRequests";
import { RefundSettling } from "./refundSettling";
import type {
  FinishMode,
  PayoutMode,
  QuoteResult,
  RefundableReceipt,
  RefundableSale,
  RefundApproval,
  RefundPick,
  RefundQuery,
  RefundRequest,
  RefundResult,
  RepayMode,
  Settlement,
  SettleOutcome,
  SettleResult,
} from "./refundTypes";
import { refundEntry } from "./returnRecords";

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

export class RefundService {
  private readonly db: DatabaseClient;
  private readonly market: MarketProfile;
  private readonly now: Clock;
  private readonly newId: NewId;
  // Executes and settling steps run one after another, each re-reading what is left of the sale
  // inside its turn. Across pages and processes the database's guards keep two refunds of a sale apart.
  private turn: Promise<unknown> = Promise.resolve();
  private readonly answers: RefundAnswers;
  private readonly payout: RefundPayout;
  private readonly settling: RefundSettling;
  private readonly lookingUp = new Map<string, Promise<number>>();

  constructor(private readonly deps: RefundServiceDeps) {
    this.db = deps.db;
    this.market = deps.market;
    this.now = deps.now ?? systemClock;
    this.newId = deps.newId ?? (() => newUuidV7(this.now()));
    const adapterFor = (kind: string) => deps.adapterFor(kind);
    const electronic = (kind: string) => this.electronic(kind);
    this.answers = new RefundAnswers({
      db: deps.db,
      audit: deps.audit,
      currency: deps.market.currency,
      adapterFor,
      providerTimeoutMs: (tender) => deps.providerTimeoutMs(tender),
      now: this.now,
      newId: this.newId,
      after: deps.after ?? timer,
      log: (level, message) => deps.log(level, message),
    });
    this.payout = new RefundPayout({
      market: deps.market,
      audit: deps.audit,
      hlc: deps.hlc,
      fiscal: deps.fiscal,
      ctx: deps.ctx,
      nextReceiptSeq: () => deps.nextReceiptSeq(),
      newId: this.newId,
      adapterFor,
      electronic,
      answers: this.answers,
      log: (level, message) => deps.log(level, message),
    });
    this.settling = new RefundSettling({
      db: deps.db,
      audit: deps.audit,
      now: this.now,
      rules: {
        quote: (r, request) => this.quote(r, request),
        electronic,
        canAsk: (kind) => this.canAsk(kind),
        timeoutMs: (kind) => deps.providerTimeoutMs(kind),
      },
      read: (saleId) => this.read(saleId),
      payout: this.payout,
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

  /** How this lane can pay the receipt back: a tender paid back through a terminal only where its terminal refunds. */
  payoutModes(receipt: RefundableReceipt): PayoutMode[] {
    return payoutModes(receipt, this.market, (kind) => !this.electronic(kind) || this.canAsk(kind));
  }

  private electronic(kind: string): boolean {
    return this.market.tenders.some((t) => t.kind === kind && t.electronic);
  }

  /** Whether the tender's terminal or provider can be asked for a refund. */
  private canAsk(kind: string): boolean {
    return this.deps.adapterFor(kind).refund !== undefined;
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
    return refund ? this.settling.settlementOf(receipt, refund, picks) : null;
  }

  /**
   * A supervisor records what the terminal's own records show of one tender asked of it, or of a
   * terminal's late answer that contradicts its record. When that leaves nothing of the refund
   * unpaid, its return is written with it; when nothing went back, the sale is refundable again.
   * `repay` pays the customer a tender its written return records as paid back, found declined.
   * Audited either way.
   */
  settle(requestId: string, outcome: SettleOutcome, approval: RefundApproval, repay?: RepayMode): Promise<SettleResult> {
    return this.inTurn(() => this.settling.settle(requestId, outcome, approval, repay));
  }

  /**
   * Writes the return of a refund of which part or all went back, paying what is left as the
   * supervisor chose: the terminal asked again under the same refund, cash or store credit.
   * `picks` are the goods of a refund whose request was not kept.
   */
  finish(refundId: string, mode: FinishMode, approval: RefundApproval, picks: readonly RefundPick[] = []): Promise<SettleResult> {
    return this.inTurn(() => this.settling.finish(refundId, mode, approval, picks));
  }

  private inTurn<T>(run: () => Promise<T>): Promise<T> {
    const next = this.turn.then(run);
    this.turn = next.catch(() => undefined);
    return next;
  }

  private async read(saleId: string): Promise<SaleReads | null> {
    if (typeof saleId !== "string") return null;
    // An answer the database refused before is recorded first, so the sale reads as it stands; one
    // it still refuses is read as it was answered, from this page's keeping.
    const recordedNow = await this.answers.recordKept();
    const held = this.answers.held();
    const keptHere = this.answers.keptHere();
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
    const ofSale = (requestId: string) => unsettled.some((q) => q.id === requestId);
    return { head, lines, taxes, returned, payments, refundedByPayment, sdcId, unsettled, held, keptHere, recordedNow: recordedNow.filter(ofSale) };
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

    return this.payout.payAndWrite({ receipt, quote, request, approval, refundId, at, taxRows: reads.taxes }, quote.tenders, [], []);
  }
}
