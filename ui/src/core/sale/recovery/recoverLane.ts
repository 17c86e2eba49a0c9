import type { AuditLog } from "../../db/auditLog";
import type { Statement } from "../../db/databaseClient";
import { systemClock, type Clock } from "../../db/hlc";
import { newUuidV7, type NewId } from "../../db/ids";
import type { LaneRepository, OpenPayment } from "../../db/laneRepository";
import type { CartSnapshot } from "../cartTypes";
import { PaymentSession } from "../paymentSession";
import type { PaymentAdapter, PaymentRequest, PaymentState } from "../paymentTypes";
import { completedSale, completedText, type CompletedSale } from "./completedSale";
import { takenText } from "./takenText";

export interface RecoveryReport {
  cart: CartSnapshot | null;
  voided: Array<{ paymentId: string; amount: number }>;
  /**
   * Payments of the restored sale that an earlier recovery voided and nobody was told of: the lane
   * stopped before that recovery's page showed the sale again.
   */
  voidedUntold: string[];
  notCharged: string[];
  needsSupervisor: Array<{ paymentId: string; amount: number; tender: string }>;
  message: string | null;
  /**
   * The sale on screen at the stop, when it had been completed: its cashier may never have seen
   * "Sale complete", nor the change to give. The checkpoint keeps it until someone is told.
   */
  completed?: CompletedSale;
}

/**
 * Whose sale recovery settles: the lane's last run ("start"); a page of this run that held the
 * lane and went or handed it over ("page"); this tab's page before it was reloaded ("reload"); or
 * the cashier who signed out of this page with a sale open ("switch"). The cashier is told which.
 */
export type RecoveredFrom = "start" | "page" | "reload" | "switch";

export interface RecoveryOptions {
  /** Money texts, for what the restored sale had taken without a payment record. */
  fmt(minor: number): string;
  /** "start" when absent. */
  from?: RecoveredFrom;
  now?: Clock;
  /** The waits between lookups; the session's own when absent. */
  sleep?: (ms: number) => Promise<void>;
  /** Sale ids; UUIDv7 when absent. */
  newId?: NewId;
  /**
   * Whether the page still holds the lane; always when absent. A recovery whose lane went to
   * another page before it closed records no reversal of its own and tells nothing: the page that
   * takes the lane finds those payments open, reverses them again and tells its cashier.
   */
  stillHeld?: () => boolean;
  /**
   * The sale a cashier left open as they signed out, to settle in place of the checkpoint: only
   * its own payments are looked at, and it comes back as the report's cart.
   */
  kept?: CartSnapshot;
}

// A parked sale's payment is the parked-payment service's business while its row is open or
// confirmed; once the row failed or was taken back, the sale may have been paid again at the lane.
// Asked per open payment by its sale id, so a start does not read the whole sale history.
const NOT_RECOVERY_BUSINESS =
  "SELECT 1 AS x FROM sale WHERE id = ? AND status = 'completed' " +
  "UNION ALL SELECT 1 FROM pending_confirmation WHERE sale_id = ? AND status IN ('pending','attention','confirmed') LIMIT 1";

// The page that shows a restored sale writes its checkpoint again at once, so a payment that a
// recovery voided after the checkpoint's last write was never told to a cashier.
const VOIDED_SINCE_CHECKPOINT =
  "SELECT j.payment_id FROM payment_journal j JOIN cart_checkpoint c ON c.cart_id = j.sale_id " +
  "WHERE c.cart_id = ? AND j.status = 'reversed' AND json_extract(j.detail_json, '$.recovery') = 1 AND j.updated_at > c.saved_at";

// A completed sale stays in the checkpoint until its cashier moves on from "Sale complete"; and the
// lane does not wait for its checkpoint writes, so one can land after the park or the suspension
// that removed it. Restoring such a cart would sell it a second time.
const CART_GONE_ELSEWHERE =
  "SELECT id FROM sale WHERE id = ? " +
  "UNION SELECT sale_id FROM pending_confirmation WHERE sale_id = ? AND status <> 'cancelled' " +
  "UNION SELECT id FROM suspended_cart WHERE id = ?";

/** Brings back the sale on screen at the last stop and settles the payments it left open. */
export async function recoverLane(
  repository: Pick<LaneRepository, "loadCheckpoint" | "checkpoint" | "openPayments" | "journalPayment" | "journalStatement" | "db">,
  audit: Pick<AuditLog, "write">,
  adapterFor: (tender: string) => PaymentAdapter,
  options: RecoveryOptions,
): Promise<RecoveryReport> {
  const now = options.now ?? systemClock;
  const found = options.kept ? { cart: options.kept } : await liveCheckpoint(repository);
  const cart = found.cart;
  // A sale kept at a switch of cashier is settled here and now: nothing of it was voided unsaid.
  const untold = cart && !options.kept ? await repository.db.all<{ payment_id: string }>(VOIDED_SINCE_CHECKPOINT, [cart.id]) : [];
  const report: RecoveryReport = {
    cart,
    voided: [],
    voidedUntold: untold.map((r) => r.payment_id),
    notCharged: [],
    needsSupervisor: [],
    message: null,
  };
  if (found.completed) report.completed = found.completed;
  const unresolvedSales = new Set<string>();
  // Recovery's own reversals are journalled with its audit entry, in one batch: a stop before it
  // leaves them open, so the next recovery reverses them again and tells of them, rather than
  // finding them reversed with nobody told.
  const reversals: Statement[] = [];
  for (const entry of await repository.openPayments()) {
    if (options.kept && entry.saleId !== options.kept.id) continue;
    if ((await repository.db.all(NOT_RECOVERY_BUSINESS, [entry.saleId, entry.saleId])).length > 0) continue;
    const before = report.needsSupervisor.length;
    await settle(entry, repository, adapterFor(entry.request.tender), report, reversals, now, options);
    if (report.needsSupervisor.length > before) unresolvedSales.add(entry.saleId);
  }
  if (options.stillHeld && !options.stillHeld()) return { cart: null, voided: [], voidedUntold: [], notCharged: [], needsSupervisor: [], message: null };

  report.message = messageOf(report, options.from ?? "start", options.fmt);
  const checkpointed = report.cart?.id ?? null;
  if (report.cart || report.voided.length > 0 || report.needsSupervisor.length > 0) {
    const entry = { action: "lane.recovered", detail: { cart: checkpointed, voided: report.voided.length, needsSupervisor: report.needsSupervisor.length } };
    await audit.write([entry], reversals);
  }
  // Saving the restored sale under its old id would mark its unresolved payments settled, and no
  // later start would look at them again: the customer would stay charged twice.
  if (report.cart && unresolvedSales.has(report.cart.id)) {
    report.cart = { ...report.cart, id: (options.newId ?? (() => newUuidV7(now())))() };
  }
  return report;
}

/**
 * The checkpointed sale still open; or, of one completed, what the cashier is to be told of it: a
 * completed sale's checkpoint stays until then (see `LaneRepository.forgetCheckpoint`).
 */
async function liveCheckpoint(
  repository: Pick<LaneRepository, "loadCheckpoint" | "checkpoint" | "db">,
): Promise<{ cart: CartSnapshot | null; completed?: CompletedSale }> {
  const cart = await repository.loadCheckpoint();
  if (cart === null) return { cart: null };
  if ((await repository.db.all(CART_GONE_ELSEWHERE, [cart.id, cart.id, cart.id])).length === 0) return { cart };
  const completed = await completedSale(repository.db, cart.id);
  if (completed) return { cart: null, completed };
  await repository.checkpoint(null);
  return { cart: null };
}

async function settle(
  entry: OpenPayment,
  repository: Pick<LaneRepository, "journalPayment" | "journalStatement" | "db">,
  adapter: PaymentAdapter,
  report: RecoveryReport,
  reversals: Statement[],
  now: Clock,
  options: RecoveryOptions,
): Promise<void> {
  const request = { ...entry.request, paymentId: entry.request.paymentId ?? entry.paymentId } as PaymentRequest;
  let status = entry.status as PaymentState;
  let processorRef: string | undefined;
  if (status === "pending" || status === "unknown") {
    const session = new PaymentSession(request, {
      adapter,
      onTransition: (t) => repository.journalPayment(t, request),
      now,
      ...(options.sleep && { sleep: options.sleep }),
    });
    const result = await session.recover(status);
    status = result.status;
    processorRef = result.approval?.processorRef;
  } else {
    const row = await repository.db.get<{ detail_json: string | null }>(
      "SELECT detail_json FROM payment_journal WHERE payment_id = ?",
      [entry.paymentId],
    );
    const ref = row?.detail_json ? (JSON.parse(row.detail_json) as { ref?: unknown }).ref : undefined;
    processorRef = typeof ref === "string" ? ref : undefined;
  }

  const amount = request.amountMinor;
  if (status === "captured" || status === "partial") {
    const answer = await adapter.reverse(request, processorRef ?? "");
    const to = answer === "reversed" ? "reversed" : "unknown";
    reversals.push(repository.journalStatement({ paymentId: entry.paymentId, from: status, to, payload: { recovery: true }, at: now() }, request));
    if (to === "reversed") report.voided.push({ paymentId: entry.paymentId, amount });
    else report.needsSupervisor.push({ paymentId: entry.paymentId, amount, tender: request.tender });
  } else if (status === "unknown") {
    report.needsSupervisor.push({ paymentId: entry.paymentId, amount, tender: request.tender });
  } else {
    report.notCharged.push(entry.paymentId);
  }
}

// Nothing restarted when a page of the running lane left the sale: the cashier is told where it was.
const RESTORED: Record<RecoveredFrom, string> = {
  start: "The sale in progress was restored after a restart.",
  page: "The sale in progress on the page that held the lane was restored here.",
  reload: "The sale in progress was restored after the page was reloaded.",
  switch: "Your sale from before the switch of cashier is back.",
};
const VOIDED: Record<RecoveredFrom, string> = {
  start: " payment(s) taken before the restart were voided: take payment again.",
  page: " payment(s) taken on that page were voided: take payment again.",
  reload: " payment(s) taken before the reload were voided: take payment again.",
  switch: " payment(s) taken before the switch of cashier were voided: take payment again.",
};
const COMPLETED: Record<RecoveredFrom, string> = {
  start: "before the restart",
  page: "on the page that held the lane",
  reload: "before the reload",
  switch: "before the switch of cashier",
};

function messageOf(report: RecoveryReport, from: RecoveredFrom, fmt: (minor: number) => string): string | null {
  const sentences: string[] = [];
  if (report.cart) sentences.push(RESTORED[from]);
  const voided = report.voided.length + report.voidedUntold.length;
  if (voided > 0) sentences.push(`${voided}${VOIDED[from]}`);
  if (report.needsSupervisor.length > 0) {
    sentences.push(`${report.needsSupervisor.length} payment(s) could not be confirmed: call a supervisor.`);
  }
  const taken = takenText(report.cart?.taken, fmt);
  if (taken) sentences.push(taken);
  if (report.completed) sentences.push(completedText(report.completed, COMPLETED[from], fmt));
  return sentences.length > 0 ? sentences.join(" ") : null;
}
