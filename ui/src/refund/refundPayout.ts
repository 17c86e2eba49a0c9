// Paying a refund back and writing its return: each tender through its terminal or provider, or
// handed over at the lane, then the return numbered and written in one batch with its credit note.
import type { AuditEntry, AuditLog } from "../core/db/auditLog";
import type { Statement } from "../core/db/databaseClient";
import type { HybridLogicalClock } from "../core/db/hlc";
import type { NewId } from "../core/db/ids";
import { fiscalRecordStatement } from "../core/db/laneRepository";
import type { FiscalQueue } from "../core/fiscal/fiscalQueue";
import type { MarketProfile } from "../core/pricing/market";
import { businessDate } from "../core/sale/calendar";
import { submitOnce } from "../core/sale/completion/completeSale";
import type { PaymentAdapter } from "../core/sale/paymentTypes";
import { errorText } from "../core/errorText";
import type { LogLevel } from "../host/logLine";
import { receiptNumber } from "../core/sale/receiptNumber";
import type { SaleContext } from "../core/sale/saleContext";
import type { FiscalStamp } from "../core/sale/saleRecordTypes";
import { refundOf, type Claimed, type RefundAnswers, type Refunder } from "./refundAnswers";
import { tenderLabel } from "./refundArithmetic";
import { creditNote, refundReceiptModel, type RefundDocumentInput } from "./refundDocuments";
import { ALREADY, CONFLICT_DETAIL, guardRefusal, paidUnrecordedDetail, partPaidDetail, refusal, timedOutDetail, unsettledDetail } from "./refundRefusals";
import { answerStatement } from "./refundRequests";
import type { PaidBack, RefundableReceipt, RefundApproval, RefundPayment, RefundRequest, RefundResult, RefundTender } from "./refundTypes";
import { buildReturnRecords } from "./returnRecords";

export interface RefundPayoutDeps {
  market: MarketProfile;
  audit: Pick<AuditLog, "write">;
  hlc: HybridLogicalClock;
  fiscal: FiscalQueue | null;
  ctx: SaleContext;
  nextReceiptSeq(): Promise<number>;
  newId: NewId;
  adapterFor(kind: string): PaymentAdapter;
  /** Whether the tender is paid back through a terminal or provider. */
  electronic(kind: string): boolean;
  answers: RefundAnswers;
  /** Where a return that could not be written after money went back is reported. */
  log(level: LogLevel, message: string): void;
}

/** Where an electronic tender stopped: refused before asking, or asked with no usable answer. */
type PayBackStop = { result: RefundResult };

/** What a return is written from, but for its number and the lane's own context. */
export type ReturnDocs = Omit<RefundDocumentInput, "receiptNo" | "ctx" | "market">;

/** A written return, as a refund answers it. */
export type Written = Extract<RefundResult, { ok: true }>;

export class RefundPayout {
  constructor(private readonly deps: RefundPayoutDeps) {}

  /**
   * Pays back `tenders` after those in `paid`, which went back already, and writes the return with
   * all of them and the given audit entries; answers where paying back stopped, if it did.
   */
  async payAndWrite(docs: Omit<ReturnDocs, "payments">, tenders: readonly RefundTender[], paid: PaidBack[], entries: AuditEntry[]): Promise<RefundResult> {
    const before = paid.length;
    const stopped = await this.payBack(tenders, docs.receipt, docs.request, docs.refundId, docs.approval, paid);
    if (stopped) return stopped.result;
    try {
      const written = await this.writeReturn({ ...docs, payments: paid }, entries, []);
      for (const p of paid) if (p.recordWith !== undefined) this.deps.answers.recordedWithReturn(p.recordWith);
      return written;
    } catch (e) {
      const sent = paid.slice(before).find((p) => p.entry === "integrated");
      // The money went back and nothing records it as a return: say so, never invite a retry.
      if (sent) {
        const refs = paid.slice(before).flatMap((p) => (p.entry === "integrated" ? [`${tenderLabel(p.kind)} ref ${p.providerRef ?? "none"}`] : []));
        this.deps.log("ERROR", `refund ${docs.refundId}: the return was not written after money went back (${refs.join(", ")}): ${errorText(e)}`);
        return refusal("refund_unsettled", paidUnrecordedDetail(sent.kind));
      }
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
   * A return of money alone (`goods` false) takes back no goods and has no credit note.
   */
  async writeReturn(
    docsIn: Omit<ReturnDocs, "payments"> & { payments: PaidBack[] },
    entries: AuditEntry[],
    statements: Statement[],
    goods = true,
  ): Promise<Written> {
    const { at, payments: paid, quote } = docsIn;
    const answered = paid.flatMap((p) => (p.recordWith === undefined ? [] : [answerStatement(p.recordWith, "refunded", p.providerRef ?? null, at)]));
    const seq = await this.deps.nextReceiptSeq();
    const receiptNo = receiptNumber(this.deps.ctx.receiptPrefix, businessDate(at, this.deps.market.timezone), seq, "R");
    const docs: RefundDocumentInput = { ...docsIn, receiptNo, ctx: this.deps.ctx, market: this.deps.market };
    const records = buildReturnRecords(
      { ...docs, businessDate: businessDate(at, this.deps.market.timezone), hlc: this.deps.hlc.tick() },
      { newId: this.deps.newId, tick: () => this.deps.hlc.tick() },
    );
    // The credit note is stored pending with the return, so no written return lacks one.
    const fiscal = goods && this.deps.fiscal !== null && this.deps.market.fiscal.mode === "clearance" ? this.deps.fiscal : null;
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
    const model = refundReceiptModel(docs, stamp, counter);
    // Money alone has no credit note: its receipt claims no stamp, not even a pending one.
    const { fiscal: _none, ...moneyOnly } = model;
    return {
      ok: true,
      receiptNo,
      refundId: docs.refundId,
      model: goods ? model : moneyOnly,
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
      if (!this.deps.electronic(tender.kind)) {
        paid.push({ ...refundOf(tender), entry: "local" });
        continue;
      }
      const label = tenderLabel(tender.kind);
      const adapter = this.deps.adapterFor(tender.kind);
      if (!adapter.refund) return stopAfterSent(refusal("electronic_refund_unavailable", `${label} refunds are not supported by this terminal: choose Cash or Store credit.`));
      const asking = { receipt, request, refundId, approval, alreadyRefunded: sentElectronically() };
      let claimed: Claimed;
      try {
        claimed = await this.deps.answers.claim(tender, adapter, asking);
      } catch (e) {
        // A refused claim asked nothing of the terminal.
        const guarded = guardRefusal(e);
        if (guarded) return stopAfterSent(guarded);
        throw e;
      }
      const ended = await this.deps.answers.exchange(adapter as Refunder, claimed, tender, asking);
      if (ended.answer === "timed_out") return stop(refusal("refund_unsettled", timedOutDetail(tender.kind)));
      // No answer: the terminal may or may not have paid back.
      if (ended.answer === "none") return stop(refusal("refund_unsettled", unsettledDetail(tender.kind)));
      if (ended.answer === "failed") {
        if (ended.kept === null) return stop(refusal("refund_unsettled", unsettledDetail(tender.kind)));
        // Recorded meanwhile as paid back, on another page: the decline waits for a supervisor.
        if (ended.kept === "conflict") return stop(refusal("refund_unsettled", CONFLICT_DETAIL));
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
