// A supervisor settles an electronic refund that was left unsettled: records what the terminal's
// own records show of each tender asked of it, and of a terminal's late answer that contradicts
// its record, then finishes what is left. Only money that moved is written: a terminal that paid
// a second time, or declined what its return records as paid back, leaves a return of that money.
import type { AuditEntry, AuditLog } from "../core/db/auditLog";
import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import type { Clock } from "../core/db/hlc";
import { ELECTRONIC_SETTLED } from "./refundAnswers";
import { tenderLabel } from "./refundArithmetic";
import { buildRefundableReceipt, type SaleReads } from "./refundableReceipt";
import type { RefundPayout } from "./refundPayout";
import {
  ALREADY,
  awaitingTerminalDetail,
  guardRefusal,
  mayApproveRefund,
  RECORD_FIRST_DETAIL,
  refusal,
  REPAY_DETAIL,
  type Refusal,
} from "./refundRefusals";
import { ALREADY_SETTLED, CONFLICT_SETTLED, settleConflictStatement, settleStatement } from "./refundRequests";
import { paidBack, settlementOf, type SettlementRules } from "./refundSettlement";
import type {
  FinishMode,
  RefundableReceipt,
  RefundApproval,
  RefundAsked,
  RefundPayment,
  RefundPick,
  RefundTender,
  RepayMode,
  Settlement,
  SettleOutcome,
  SettleResult,
  UnsettledRefund,
} from "./refundTypes";
import { refundEntry } from "./returnRecords";

export interface RefundSettlingDeps {
  db: DatabaseClient;
  audit: Pick<AuditLog, "write">;
  now: Clock;
  rules: SettlementRules;
  /** The sale as stored now, null when it is no completed sale. */
  read(saleId: string): Promise<SaleReads | null>;
  payout: RefundPayout;
}

/** An unsettled refund as stored now, with its sale: never what a page last showed. */
interface Found {
  reads: SaleReads;
  receipt: RefundableReceipt;
  refund: UnsettledRefund;
}

export class RefundSettling {
  constructor(private readonly deps: RefundSettlingDeps) {}

  settlementOf(receipt: RefundableReceipt, refund: UnsettledRefund, picks: readonly RefundPick[]): Settlement {
    return settlementOf(receipt, refund, picks, this.deps.rules);
  }

  async settle(requestId: string, outcome: SettleOutcome, approval: RefundApproval, repay?: RepayMode): Promise<SettleResult> {
    if (!approval?.approver || !mayApproveRefund(approval.approver)) return refusal("supervisor_required");
    const row = await this.deps.db.get<{ refund_id: string }>("SELECT refund_id FROM refund_request WHERE id = ?", [requestId]);
    const found = row ? await this.unsettledRefund(row.refund_id) : null;
    // Reading the sale for this step recorded what the terminal had answered, kept by this page
    // while the database refused it: that answer stands, and is shown before anything more is recorded.
    const answered = found?.refund.requests.filter((q) => found.reads.recordedNow.includes(q.requestId)) ?? [];
    if (answered.length > 0) return { ok: true, settled: "answer_recorded", requestIds: answered.map((q) => q.requestId) };
    const asked = found?.refund.requests.find((q) => q.requestId === requestId);
    if (!found || !asked || (asked.outcome !== "asked" && asked.conflict === null)) return ALREADY;
    const { reads, receipt, refund } = found;
    const at = this.deps.now();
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
    // What the supervisor records replaces an answer this page keeps for the request: the one kept
    // is recorded later, against it.
    const withChanged = (changed: RefundAsked) =>
      this.settlementOf(receipt, { ...refund, requests: refund.requests.map((q) => (q === asked ? { ...changed, heldRef: null } : q)) }, []);
    const resolved = settleConflictStatement(requestId, outcome, by, at);
    try {
      let statements: Statement[];
      let after: Settlement;
      if (asked.conflict === null) {
        const recorded = outcome === "paid_back" ? "refunded" : "not_refunded";
        statements = [settleStatement(requestId, recorded, by, at)];
        after = withChanged({ ...asked, outcome: recorded });
      } else if ((asked.conflict.said === "paid_back") === (outcome === "not_paid_back")) {
        // The terminal's records disprove its late answer: the request stays as it was recorded.
        statements = [resolved];
        after = withChanged({ ...asked, conflict: null });
      } else if (asked.conflict.said === "declined") {
        // Declined after all: the request is not paid back, and what was recorded as paid is not.
        statements = [settleStatement(requestId, "not_refunded", by, at), resolved];
        if (refund.written) return await this.repay(found, asked, approval, repay, [entry], statements);
        after = withChanged({ ...asked, outcome: "not_refunded", conflict: null });
      } else {
        const providerRef = asked.conflict.providerRef ?? asked.providerRef;
        after = withChanged({ ...asked, outcome: "refunded", providerRef, conflict: null });
        if (await this.wentBackOtherwise(refund.refundId, after)) {
          // The refund's goods or money went back otherwise before the terminal's answer came: it
          // paid a second time. No return of the goods can be written; the money that went out is.
          const twice = { ...entry, detail: { ...detail, paidTwice: true } };
          const reason = `${tenderLabel(asked.tender)} paid back a second time`;
          await this.moneyReturn(found, asked.requestId, [paidBack({ ...asked, providerRef })], reason, approval, [twice], [resolved]);
          return { ok: true, settled: "paid_twice", amount: asked.amount, tender: asked.tender };
        }
        statements = [settleStatement(requestId, "refunded", by, at, providerRef), resolved];
      }
      if (after.next === null && after.wentBack.length === 0) {
        await this.deps.audit.write([entry], statements);
        return { ok: true, settled: "not_paid_back" };
      }
      // Nothing of the refund is left unpaid: its return is written with this record, once.
      if (after.next === null && !after.picksGoods && after.problem === null && after.leftTotal === 0 && !refund.written) {
        const written = await this.deps.payout.writeReturn(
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

  async finish(refundId: string, mode: FinishMode, approval: RefundApproval, picks: readonly RefundPick[]): Promise<SettleResult> {
    if (!approval?.approver || !mayApproveRefund(approval.approver)) return refusal("supervisor_required");
    const found = await this.unsettledRefund(refundId);
    if (!found) return ALREADY;
    const { reads, receipt } = found;
    const s = this.settlementOf(receipt, found.refund, picks);
    const early = this.awaitingTerminal(s, this.deps.now());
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
    const docs = { receipt, quote: s.quote, request: s.request, approval, refundId, at: this.deps.now(), taxRows: reads.taxes };
    const written = await this.deps.payout.payAndWrite(docs, rest, [...s.wentBack], [entry]);
    return written.ok ? { ...written, settled: "paid_back" } : written;
  }

  /**
   * A tender the terminal declined, though the refund's written return records it as paid back:
   * the customer is paid its amount as the supervisor chose, and the terminal's payment back is
   * taken off the record, in one return of that money.
   */
  private async repay(found: Found, asked: RefundAsked, approval: RefundApproval, repay: RepayMode | undefined, entries: AuditEntry[], statements: Statement[]): Promise<SettleResult> {
    if (repay !== "cash" && repay !== "store_credit") return refusal("invalid_payout", REPAY_DETAIL);
    const { providerRef: _unpaid, ...declined } = paidBack(asked);
    const payments: RefundPayment[] = [
      { ...declined, amount: -asked.amount },
      { kind: repay, amount: asked.amount, ref: null, entry: "local" },
    ];
    const reason = `${tenderLabel(asked.tender)} refund declined, paid back as ${tenderLabel(repay)}`;
    const written = await this.moneyReturn(found, asked.requestId, payments, reason, approval, entries, statements);
    return { ...written, settled: "repaid", amount: asked.amount };
  }

  /** A return of money alone, under the id of the request whose conflict it settles. */
  private moneyReturn(found: Found, requestId: string, payments: RefundPayment[], reason: string, approval: RefundApproval, entries: AuditEntry[], statements: Statement[]) {
    const payout = payments.reduce((sum, p) => sum + p.amount, 0);
    return this.deps.payout.writeReturn(
      {
        receipt: found.receipt,
        quote: { lines: [], subtotal: 0, tax: 0, taxByCode: [], restockingFee: 0, adjustment: 0, payout, tenders: [] },
        request: { saleId: found.receipt.saleId, lines: [], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason, restock: false },
        approval,
        payments,
        refundId: requestId,
        at: this.deps.now(),
        taxRows: [],
      },
      entries,
      statements,
      false,
    );
  }

  /**
   * Refused while a terminal may still be answering the refund for some page: judged from its
   * stored requests and this lane's clock, never from what a page last showed.
   */
  private awaitingTerminal(s: Settlement, at: number): Refusal | null {
    return s.settleFrom !== null && at < s.settleFrom ? refusal("awaiting_terminal", awaitingTerminalDetail(s.settleFrom, s.requests)) : null;
  }

  /** Whether the refund's own return is written, or its goods or money went back through another refund. */
  private async wentBackOtherwise(refundId: string, after: Settlement): Promise<boolean> {
    if (after.problem !== null && after.problem !== "select_items") return true;
    return (await this.deps.db.get("SELECT 1 AS written FROM sale WHERE id = ?", [refundId])) !== undefined;
  }

  private async unsettledRefund(refundId: string): Promise<Found | null> {
    const first = await this.deps.db.get<{ original_sale_id: string }>("SELECT original_sale_id FROM refund_request WHERE refund_id = ? LIMIT 1", [refundId]);
    const reads = first ? await this.deps.read(first.original_sale_id) : null;
    if (!reads) return null;
    const receipt = buildRefundableReceipt(reads);
    const refund = receipt.unsettled.find((u) => u.refundId === refundId);
    return refund ? { reads, receipt, refund } : null;
  }
}
