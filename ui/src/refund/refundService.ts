// Finds completed sales, loads one as a refundable receipt, quotes a refund and executes it: the
// approver's permission, electronic refunds through the adapters, the receipt number, the return
// written as one batch, the credit note, the refund receipt.
import type { AuditEntry, AuditLog } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../core/db/hlc";
import { newUuidV7, type NewId } from "../core/db/ids";
import { fiscalRecordStatement } from "../core/db/laneRepository";
import type { FiscalQueue } from "../core/fiscal/fiscalQueue";
import type { MarketProfile } from "../core/pricing/market";
import { businessDate } from "../core/sale/calendar";
import { submitOnce } from "../core/sale/completion/completeSale";
import type { PaymentAdapter, RefundRequest as AdapterRefundRequest } from "../core/sale/paymentTypes";
import { receiptNumber } from "../core/sale/receiptNumber";
import type { SaleContext } from "../core/sale/saleContext";
import type { FiscalStamp } from "../core/sale/saleRecordTypes";
import { checkPermission } from "../core/staff/permissions";
import { quoteRefund, tenderLabel } from "./refundArithmetic";
import { buildRefundableReceipt, type SaleReads } from "./refundableReceipt";
import { creditNote, refundReceiptModel, type RefundDocumentInput } from "./refundDocuments";
import {
  ELECTRONIC_FAILED,
  ELECTRONIC_REQUESTED,
  ELECTRONIC_SENT,
  findSales,
  hasUnrecordedElectronicRefund,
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
} from "./refundTypes";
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

/** The refusal of the database's guard when a return line takes more than is left of its sale line. */
const RETURN_EXCEEDS_SOLD = "return exceeds what is left of the sold line";

export const PARTIAL_ELECTRONIC_DETAIL =
  "Part of the refund was already sent electronically. A supervisor must finish it manually; see the audit log.";

const refusal = (reason: Extract<RefundResult, { ok: false }>["reason"], detail?: string): RefundResult =>
  detail === undefined ? { ok: false, reason } : { ok: false, reason, detail };

const partial = () => refusal("partial_electronic_refund", PARTIAL_ELECTRONIC_DETAIL);

export class RefundService {
  private readonly db: DatabaseClient;
  private readonly market: MarketProfile;
  private readonly now: Clock;
  private readonly newId: NewId;
  // Executes run one after another, each re-reading what is left of the sale inside its turn,
  // so two refunds of one sale can never both take the same quantity or the same payment.
  private turn: Promise<unknown> = Promise.resolve();
  // Sales whose money went back, or may have gone back, electronically without a written return,
  // known here even when the audit entry that records the terminal's answer could not be written.
  private readonly unrecorded = new Set<string>();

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
    const run = this.turn.then(() => this.executeNow(request, approval));
    this.turn = run.catch(() => undefined);
    return run;
  }

  private async read(saleId: string): Promise<SaleReads | null> {
    if (typeof saleId !== "string") return null;
    const head = await readSaleHead(this.db, saleId);
    if (!head) return null;
    const [lines, taxes, returned, payments, refundedByPayment, sdcId] = await Promise.all([
      readSaleLines(this.db, saleId),
      readSaleTaxRates(this.db, saleId),
      readReturnedLines(this.db, saleId),
      readCreditedPayments(this.db, saleId),
      readRefundedPayments(this.db, saleId),
      readSaleSdcId(this.db, saleId),
    ]);
    return { head, lines, taxes, returned, payments, refundedByPayment, sdcId };
  }

  private async executeNow(request: RefundRequest, approval: RefundApproval): Promise<RefundResult> {
    if (!approval?.approver || !checkPermission(approval.approver, "refund", 0).ok) return refusal("supervisor_required");
    if (typeof request?.reason !== "string" || request.reason.trim() === "") return refusal("reason_required");
    const reads = await this.read(request.saleId);
    if (!reads) return refusal("receipt_not_found");
    if (this.unrecorded.has(reads.head.id) || (await hasUnrecordedElectronicRefund(this.db, reads.head.id))) return partial();
    const receipt = buildRefundableReceipt(reads);
    const quoted = this.quote(receipt, request);
    if (!quoted.ok) return quoted;
    const quote = quoted.b;

    const refundId = this.newId();
    const at = this.now();
    await this.deps.audit.append(refundEntry("refund.started", approval, refundId, { original: receipt.receiptNo, payout: request.payout }));

    const paid: RefundPayment[] = [];
    try {
      const stopped = await this.payBack(quote, receipt, refundId, approval, paid);
      if (stopped) return stopped;

      const seq = await this.deps.nextReceiptSeq();
      const receiptNo = receiptNumber(this.deps.ctx.receiptPrefix, businessDate(at, this.market.timezone), seq, "R");
      const docs: RefundDocumentInput = {
        receipt, quote, request, approval, payments: paid, refundId, at, receiptNo, taxRows: reads.taxes, ctx: this.deps.ctx, market: this.market,
      };
      const records = buildReturnRecords(
        { ...docs, businessDate: businessDate(at, this.market.timezone), hlc: this.deps.hlc.tick() },
        { newId: this.newId, tick: () => this.deps.hlc.tick() },
      );
      // The credit note is stored pending with the return, so no written return lacks one.
      const fiscal = this.deps.fiscal !== null && this.market.fiscal.mode === "clearance" ? this.deps.fiscal : null;
      const pending = fiscal ? await fiscal.reserve(creditNote(docs)) : null;
      try {
        await this.deps.audit.write([records.completed], [...records.statements, ...(pending ? [fiscalRecordStatement(pending)] : [])]);
      } catch (e) {
        // Another page or process returned the goods since this one read the sale: the database
        // refused the whole return, and what was left is no longer there to pay back.
        if (String(e).includes(RETURN_EXCEEDS_SOLD) && !paid.some((p) => p.entry === "integrated")) return refusal("quantity_exceeds_remaining");
        throw e;
      }
      this.unrecorded.delete(receipt.saleId);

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
        refundId,
        model: refundReceiptModel(docs, stamp, counter),
        b: quote,
        cashOut: paid.filter((p) => p.kind === "cash").reduce((sum, p) => sum + p.amount, 0),
      };
    } catch (e) {
      // Money went back, or may have, electronically and nothing records it as a return: a bare
      // rejection would invite a retry that pays it again.
      if (this.unrecorded.has(receipt.saleId)) return partial();
      throw e;
    }
  }

  /**
   * Pays back each tender in quote order into `paid`, electronic ones through their adapter;
   * answers the refusal that stopped it, or null when every tender went back.
   */
  private async payBack(quote: RefundQuote, receipt: RefundableReceipt, refundId: string, approval: RefundApproval, paid: RefundPayment[]): Promise<RefundResult | null> {
    const sentElectronically = () => paid.filter((p) => p.entry === "integrated");
    const failed = async (tender: RefundTender, message: string, whenAlone: RefundResult): Promise<RefundResult> => {
      await this.deps.audit.append({
        action: ELECTRONIC_FAILED,
        employeeId: approval.cashier.employeeId,
        entityId: refundId,
        detail: { tender: tender.kind, amount: tender.amount, message, alreadyRefunded: sentElectronically() },
      });
      if (sentElectronically().length > 0) return partial();
      // The terminal's refusal is stored: nothing went back, and the sale may be refunded again.
      this.unrecorded.delete(receipt.saleId);
      return whenAlone;
    };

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
      if (!adapter.refund) {
        const unavailable = refusal("electronic_refund_unavailable", `${label} refunds are not supported by this terminal: choose Cash or Store credit.`);
        if (sentElectronically().length === 0) return unavailable;
        return failed(tender, `${label} refunds are not supported by this terminal`, unavailable);
      }
      const asked = {
        paymentId: this.newId(),
        saleId: refundId,
        idempotencyKey: this.newId(),
        amountMinor: tender.amount,
        currency: this.market.currency,
        tender: tender.kind,
        allowPartial: false,
      };
      // Stored before the terminal is asked: whatever happens after, the sale is known to be
      // possibly paid back, and the key lets a supervisor find the refund in the terminal's records.
      await this.deps.audit.append(this.requestedEntry(asked, tender, receipt, approval));
      this.unrecorded.add(receipt.saleId);
      const outcome = await adapter.refund(asked, tender.reference ?? "");
      if (outcome.status !== "refunded") {
        const message = outcome.status === "failed" ? outcome.message : "no answer";
        return failed(tender, message, refusal("electronic_refund_failed", `${label}: ${message}. Choose Cash or Store credit.`));
      }
      const payment: RefundPayment = { kind: tender.kind, amount: tender.amount, ref, entry: "integrated", providerRef: outcome.processorRef, ...original };
      paid.push(payment);
      await this.deps.audit.append(this.sentEntry(payment, receipt, refundId, approval));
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
