import type { LaneConfig } from "../../core/config/laneConfig";
import type { ReceiptModel } from "../../core/sale/types";
import type { AuthService } from "../../core/staff/authService";
import type { ShiftService } from "../../core/till/shiftService";
import { PRINTER_ERROR_TEXTS, type PrintResult } from "../../host/printResult";
import type { RefundPort, RefundPortResult, SettlePortResult } from "../../refund/refundPort";
import { mayApproveRefund } from "../../refund/refundRefusals";
import type { RefundService } from "../../refund/refundService";
import type { LogLevel } from "../../host/logLine";
import type { RefundApproval, RefundQuery, RefundResult, SettleResult } from "../../refund/refundTypes";
import { errorText } from "../../core/errorText";

export interface RefundPortDeps {
  service: RefundService;
  auth: AuthService;
  shift: ShiftService;
  cfg: LaneConfig;
  /** The receipt as the printer takes it, laid out as a sale's is. */
  layoutReceipt(model: ReceiptModel): Uint8Array;
  printReceiptBytes(bytes: Uint8Array): Promise<PrintResult>;
  /** Kicks the drawer; absent without a printer. */
  kickDrawer: (() => Promise<PrintResult>) | null;
  /** Prints a refund's A4 receipt; absent until the lane can print documents. */
  printDocument?(model: ReceiptModel): void;
  /** Reads again what another page changed since this one read it: the store's details a return prints. */
  catchUp(): Promise<unknown>;
  log(level: LogLevel, message: string): void;
}

export function makeRefundPort(d: RefundPortDeps): RefundPort {
  let lastRefund: ReceiptModel | null = null;

  /** The supervisor's credential checked, with the signed-in cashier and the open till; else the refusal. */
  async function approvalOf(credential: string): Promise<RefundApproval | { ok: false; reason: string }> {
    // Every return that is approved prints: its receipt carries the store's details as they now stand.
    await d.catchUp();
    const approver = await d.auth.verifySupervisor(credential);
    const cashier = d.auth.current;
    const till = await d.shift.current();
    if (!approver) return { ok: false, reason: "bad_credentials" };
    if (!cashier || !till) return { ok: false, reason: "no_open_shift" };
    return { cashier: cashier.actor, cashierName: cashier.employee.displayName, approver, tillSessionId: till.id };
  }

  /** A written return: its receipt printed, the drawer opened for cash. */
  async function handOver(result: Extract<RefundResult, { ok: true }>): Promise<Extract<RefundPortResult, { ok: true }>> {
    lastRefund = result.model;
    const bytes = d.layoutReceipt(result.model);
    // A printer fault never undoes the refund; the screen says the receipt was not printed.
    const printed = await d.printReceiptBytes(bytes).catch((): PrintResult => ({ ok: false, reason: "error" }));
    if (result.cashOut > 0 && d.kickDrawer) await d.kickDrawer();
    return {
      ok: true,
      receiptNo: result.receiptNo,
      cashOut: result.cashOut,
      payout: result.b.payout,
      ...(!printed.ok && { printError: PRINTER_ERROR_TEXTS[printed.reason] }),
    };
  }

  /**
   * A settling step that wrote the return hands it over as a refund does; one that pays a declined
   * refund another way says what it paid the customer now.
   */
  async function settled(result: SettleResult): Promise<SettlePortResult> {
    if (!result.ok || (result.settled !== "paid_back" && result.settled !== "repaid")) return result;
    const handed = await handOver(result);
    return { ...handed, ...(result.settled === "repaid" && { payout: result.amount }), settled: "paid_back" };
  }

  const port: RefundPort = {
    defaultRestockingPct: () => d.cfg.refunds.restockingFeePercent,
    documentLast() {
      if (lastRefund) d.printDocument?.(lastRefund);
    },
    find: (query?: RefundQuery) => d.service.find(query),
    load(saleId, onLearned) {
      // What a provider that keeps its refunds by key tells of an unsettled one is learnt beside
      // the opening, never before it: a provider that does not answer holds up no receipt.
      void d.service.lookUpUnsettled(saleId).then(
        (learned) => {
          if (learned > 0) onLearned?.();
        },
        (e: unknown) => d.log("WARN", `refund: sale ${saleId}: unsettled refund not looked up: ${errorText(e)}`),
      );
      return d.service.load(saleId);
    },
    quote: (receipt, request) => d.service.quote(receipt, request),
    payoutModes: (receipt) => d.service.payoutModes(receipt),
    async execute(request, credential) {
      const approval = await approvalOf(credential);
      if ("ok" in approval) return approval;
      const result = await d.service.execute(request, approval);
      return result.ok ? handOver(result) : result;
    },
    badgeHolder: (uid) => d.auth.badgeHolder(uid),
    approvalRule: () => ({ askedBy: d.auth.current?.employee.id, allows: mayApproveRefund }),
    settlement: (receipt, picks) => d.service.settlement(receipt, picks),
    async settle(requestId, outcome, credential, repay) {
      const approval = await approvalOf(credential);
      return "ok" in approval ? approval : settled(await d.service.settle(requestId, outcome, approval, repay));
    },
    async finish(refundId, mode, credential, picks) {
      const approval = await approvalOf(credential);
      return "ok" in approval ? approval : settled(await d.service.finish(refundId, mode, approval, picks));
    },
  };
  const logFailure = (what: string) => (e: unknown): never => {
    d.log("ERROR", `refund: ${what}: ${errorText(e)}`);
    throw e;
  };
  return {
    ...port,
    // The screen shows the cause; the log keeps it for whoever looks into the lane later.
    execute: (request, credential) => port.execute(request, credential).catch(logFailure(`sale ${request.saleId} could not be refunded`)),
    settle: (requestId, outcome, credential, repay) =>
      port.settle(requestId, outcome, credential, repay).catch(logFailure(`refund request ${requestId} could not be settled`)),
    finish: (refundId, mode, credential, picks) => port.finish(refundId, mode, credential, picks).catch(logFailure(`refund ${refundId} could not be finished`)),
  };
}
