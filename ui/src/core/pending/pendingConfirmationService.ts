import type { AuditEntry } from "../db/auditLog";
import type { DatabaseClient } from "../db/databaseClient";
import { systemClock, type Clock } from "../db/hlc";
import type { ParkedSaleFinisher } from "../sale/completion/parkedSaleFinisher";
import type { AdapterOutcome, ApprovedOutcome, PaymentAdapter, PaymentRequest } from "../sale/paymentTypes";
import type { CartSnapshot } from "../sale/cartTypes";
import { checkPermission, type Actor } from "../staff/permissions";
import { SerialByKey } from "../staff/serialByKey";
import type { ParkedState } from "./parkedState";
import { parkedOf, PENDING_BACKOFF_MS, pendingView, requestOf, wait, type ParkedStatus, type PendingRow, type PendingView } from "./pendingRows";
import { errorText } from "../errorText";
import { tenderWord } from "../sale/tenderWords";

export const SYSTEM_ACTOR = "system";
const ROWS_PER_TICK = 20;
const OPEN = ["pending", "attention"] as const satisfies readonly ParkedStatus[];

export type ToastTone = "info" | "success" | "warning" | "error";

export interface PendingDeps {
  db: DatabaseClient;
  adapterFor(tender: string): PaymentAdapter;
  ttlMs: number;
  audit(entry: AuditEntry): Promise<void> | void;
  notify(tone: ToastTone, text: string): void;
  finish: ParkedSaleFinisher;
  onChange(list: PendingView[]): void;
  now?: Clock;
  backoffMs?: readonly number[];
}

// Why a confirmed sale's receipt was not printed here: completed by another page or before a
// restart, or saved by a finish that failed after the save.
const COMPLETED_EARLIER = "it was completed earlier";
const FINISH_FAILED = "finishing the sale failed after it was saved";

/** A confirmed sale's receipt number, and why its receipt was not printed now (absent when it was). */

export type ConfirmResult = { ok: true; receiptNo: string; printError?: string } | { ok: false; reason: string };

// Resolved rows are kept: each half of the condition is read from its own index (an OR of the two
// would scan the whole table, every few seconds while the screen is open).
const LIST_SQL =
  "SELECT p.*, e.display_name AS created_by_name FROM pending_confirmation p LEFT JOIN employee e ON e.id = p.created_by " +
  "WHERE p.sale_id IN (SELECT sale_id FROM pending_confirmation WHERE status IN ('pending','attention','failed') " +
  "UNION SELECT sale_id FROM pending_confirmation WHERE resolved_at >= ?) ORDER BY p.created_at DESC";
const DUE_SQL = `SELECT * FROM pending_confirmation WHERE status = 'pending' AND next_check_at <= ? ORDER BY next_check_at LIMIT ${ROWS_PER_TICK}`;
const ROW_SQL = "SELECT * FROM pending_confirmation WHERE sale_id = ?";


/**
 * Sales parked while their payment is unconfirmed: asks the provider again in the background
 * and completes, fails or hands over to a supervisor. Every step on one sale runs after the
 * previous one on that sale, and every status change applies only to the status it was decided on.
 */
export class PendingConfirmationService {
  private readonly now: Clock;
  private readonly backoff: readonly number[];
  private readonly serial = new SerialByKey();
  private ticking = false;

  constructor(private readonly deps: PendingDeps) {
    this.now = deps.now ?? systemClock;
    this.backoff = deps.backoffMs ?? PENDING_BACKOFF_MS;
  }

  async park({ request, state, by }: { request: PaymentRequest; state: ParkedState; by: string }): Promise<void> {
    await this.serial.run(request.saleId, async () => {
      const earlier = await this.deps.db.get<{ status: string }>(
        "SELECT status FROM pending_confirmation WHERE sale_id = ? OR payment_id = ?",
        [request.saleId, request.paymentId],
      );
      // A row is kept for good, so a sale taken back and parked again has nowhere to go.
      if (earlier) throw new Error(`this sale was parked before (now ${earlier.status}); ask a supervisor to resolve the payment`);
      const now = this.now();
      await this.deps.db.batch([
        {
          sql:
            "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, attempts, next_check_at, expires_at, created_at, created_by) " +
            "VALUES (?,?,?,?,?,?, 'pending', 0, ?, ?, ?, ?)",
          params: [
            request.saleId,
            request.paymentId,
            request.tender,
            request.amountMinor,
            JSON.stringify(request),
            JSON.stringify(state),
            now + this.wait(0),
            now + this.deps.ttlMs,
            now,
            by,
          ],
        },
        { sql: "DELETE FROM cart_checkpoint WHERE cart_id = ?", params: [request.saleId] },
      ]);
      // The sale is parked from here on: a failure now must not send the cashier back to a
      // payment the background checks already own.
      try {
        await this.deps.audit({
          action: "payment.parked",
          employeeId: by,
          approverId: null,
          entityId: request.paymentId,
          detail: { saleId: request.saleId, tender: request.tender, amount: request.amountMinor },
          at: now,
        });
      } catch (e) {
        this.deps.notify("warning", `Sale parked, but its audit entry could not be written: ${errorText(e)}`);
      }
    });
    await this.changed().catch(() => undefined);
  }

  async tick(): Promise<void> {
    if (this.ticking) return;
    this.ticking = true;
    try {
      const due = await this.deps.db.all<PendingRow>(DUE_SQL, [this.now()]);
      for (const row of due) {
        // One row that cannot be settled must not hold up the rows behind it.
        await this.serial
          .run(row.sale_id, async () => {
            const fresh = await this.read(row.sale_id);
            if (fresh?.status === "pending") await this.check(fresh, false);
          })
          .catch(() => undefined);
      }
      if (due.length > 0) await this.changed();
    } catch {
      // The next tick starts again from the due rows.
    } finally {
      this.ticking = false;
    }
  }

  async list(since?: number): Promise<PendingView[]> {
    const rows = await this.deps.db.all<PendingRow>(LIST_SQL, [since ?? Number.MAX_SAFE_INTEGER]);
    return rows.map(pendingView);
  }

  async openCount(): Promise<number> {
    const row = await this.deps.db.get<{ n: number }>(
      "SELECT COUNT(*) AS n FROM pending_confirmation WHERE status IN ('pending','attention','failed')",
    );
    return row?.n ?? 0;
  }

  async checkNow(saleId: string): Promise<PendingView | null> {
    const row = await this.serial.run(saleId, async () => {
      const found = await this.read(saleId);
      if (found && isOpen(found.status)) await this.check(found, true);
      return found ? this.read(saleId) : undefined;
    });
    await this.changed();
    return row ? pendingView(row) : null;
  }

  async confirmManually(saleId: string, reference: string, cashier: Actor, supervisor: Actor): Promise<ConfirmResult> {
    if (!checkPermission(supervisor, "payment.resolve", 0).ok) return { ok: false, reason: "supervisor_required" };
    const ref = reference.trim();
    if (ref.length < 4) return { ok: false, reason: "reference_required" };
    const result = await this.serial.run(saleId, async (): Promise<ConfirmResult> => {
      const row = await this.read(saleId);
      if (!row || !isOpen(row.status)) return { ok: false, reason: "not_pending" };
      const approval: ApprovedOutcome = {
        status: "approved",
        approvedAmountMinor: row.amount,
        processorRef: ref,
        standIn: false,
        receiptLines: ["Confirmed by supervisor", `Ref ${ref}`],
      };
      return this.complete(row, approval, cashier.employeeId, supervisor.employeeId, "Payment confirmed manually by a supervisor");
    });
    await this.changed();
    return result;
  }

  async cancel(saleId: string, supervisor: Actor, reason: string): Promise<boolean> {
    if (!checkPermission(supervisor, "payment.resolve", 0).ok) return false;
    const done = await this.serial.run(saleId, async () => {
      const row = await this.read(saleId);
      if (!row) return false;
      const moved = await this.set(
        row,
        {
          status: "failed",
          resolved_at: this.now(),
          resolved_by: supervisor.employeeId,
          detail: `Cancelled by supervisor: ${reason.trim() === "" ? "customer did not pay" : reason}`,
        },
        OPEN,
      );
      if (!moved) return false;
      await this.deps.adapterFor(row.tender).cancel(requestOf(row)).catch(() => undefined);
      await this.deps.audit({
        action: "payment.cancelled",
        employeeId: row.created_by,
        approverId: supervisor.employeeId,
        entityId: row.payment_id,
        detail: { saleId, reason },
        at: this.now(),
      });
      return true;
    });
    if (done) await this.changed();
    return done;
  }

  async takeBack(saleId: string, employeeId: string): Promise<CartSnapshot | null> {
    const cart = await this.serial.run(saleId, async () => {
      const row = await this.read(saleId);
      if (!row || row.status !== "failed") return null;
      if (!(await this.set(row, { status: "cancelled", resolved_by: employeeId, resolved_at: this.now() }, ["failed"]))) return null;
      await this.deps.audit({
        action: "payment.cart_taken_back",
        employeeId,
        approverId: null,
        entityId: row.payment_id,
        detail: { saleId },
        at: this.now(),
      });
      return parkedOf(row).cart;
    });
    if (cart) await this.changed();
    return cart;
  }

  async dismiss(saleId: string, employeeId: string): Promise<boolean> {
    const done = await this.serial.run(saleId, async () => {
      const row = await this.read(saleId);
      if (!row) return false;
      if (!(await this.set(row, { status: "cancelled", resolved_by: employeeId, resolved_at: this.now() }, ["failed"]))) return false;
      await this.deps.audit({ action: "payment.dismissed", employeeId, approverId: null, entityId: saleId, detail: {}, at: this.now() });
      return true;
    });
    if (done) await this.changed();
    return done;
  }

  async applyCallback(idempotencyKey: string, outcome: AdapterOutcome): Promise<boolean> {
    const rows = await this.deps.db.all<PendingRow>("SELECT * FROM pending_confirmation WHERE status IN ('pending','attention')");
    const match = rows.find((r) => requestOf(r).idempotencyKey === idempotencyKey);
    if (!match) return false;
    await this.serial.run(match.sale_id, async () => {
      const row = await this.read(match.sale_id);
      if (row && isOpen(row.status)) await this.apply(row, outcome, false);
    });
    await this.changed();
    return true;
  }

  private wait(n: number): number {
    return wait(n, this.backoff);
  }

  private read(saleId: string): Promise<PendingRow | undefined> {
    return this.deps.db.get<PendingRow>(ROW_SQL, [saleId]);
  }

  private async changed(): Promise<void> {
    this.deps.onChange(await this.list());
  }

  /**
   * Compare-and-set on the status just read. The host's batch answers no row counts, so the
   * update reports through RETURNING whether it found the row still in that status.
   */
  private async set(row: PendingRow, fields: Record<string, unknown>, from: readonly ParkedStatus[]): Promise<boolean> {
    const current = await this.read(row.sale_id);
    if (!current || !from.includes(current.status)) return false;
    const columns = Object.keys(fields);
    const updated = await this.deps.db.all(
      `UPDATE pending_confirmation SET ${columns.map((c) => `${c} = ?`).join(", ")} WHERE sale_id = ? AND status = ? RETURNING sale_id`,
      [...columns.map((c) => fields[c]), row.sale_id, current.status],
    );
    return updated.length > 0;
  }

  private later(row: PendingRow): Record<string, unknown> {
    return { attempts: row.attempts + 1, next_check_at: this.now() + this.wait(row.attempts + 1) };
  }

  private async check(row: PendingRow, manual: boolean): Promise<void> {
    const outcome = await this.deps
      .adapterFor(row.tender)
      .lookup(requestOf(row))
      .catch((): AdapterOutcome => ({ status: "unreachable" }));
    await this.apply(row, outcome, manual);
  }

  private async apply(row: PendingRow, outcome: AdapterOutcome, manual: boolean): Promise<void> {
    const attempts = row.attempts + 1;
    if (outcome.status === "approved") {
      const approved = outcome.approvedAmountMinor;
      if (approved < row.amount) {
        const detail = `Only ${approved} of ${row.amount} approved (ref ${outcome.processorRef}). Supervisor: reverse it or take the rest another way.`;
        if (await this.set(row, { status: "attention", attempts, detail }, OPEN)) {
          this.deps.notify("warning", "A parked payment was only partly approved — supervisor needed");
        }
        return;
      }
      if (approved > row.amount) {
        // Completing would keep the parked amount and silently drop the rest of the customer's money.
        const detail = `Approved ${approved}, more than the ${row.amount} asked (ref ${outcome.processorRef}). Supervisor: reverse it and take the payment again.`;
        if (await this.set(row, { status: "attention", attempts, detail }, OPEN)) {
          this.deps.notify("warning", "A parked payment needs a supervisor");
        }
        return;
      }
      await this.complete(row, outcome, SYSTEM_ACTOR, null, "Payment confirmed after the sale was parked");
      return;
    }
    if (outcome.status === "declined" || outcome.status === "cancelled") {
      const what = outcome.status === "declined" ? `declined: ${outcome.message}` : `cancelled by ${outcome.by}`;
      const moved = await this.set(
        row,
        {
          status: "failed",
          attempts,
          resolved_at: this.now(),
          resolved_by: SYSTEM_ACTOR,
          detail: `Payment ${what}. Take the cart back and ask for another payment.`,
        },
        OPEN,
      );
      if (!moved) return;
      await this.deps.audit({
        action: "payment.failed",
        employeeId: row.created_by,
        approverId: null,
        entityId: row.payment_id,
        detail: { saleId: row.sale_id, outcome: outcome.status },
        at: this.now(),
      });
      this.deps.notify("error", `Parked ${tenderWord(row.tender)} payment ${outcome.status}: take the cart back from Pending payments`);
      return;
    }
    const now = this.now();
    if (now >= row.expires_at) {
      const minutes = Math.round((now - row.created_at) / 60000);
      const detail = `No answer from the provider after ${minutes} min (${outcome.status.replace("_", " ")}). Supervisor: check the provider statement.`;
      if (await this.set(row, { status: "attention", attempts, detail }, OPEN)) {
        this.deps.notify("warning", "A parked payment needs a supervisor");
      }
      return;
    }
    await this.set(row, { ...this.later(row), ...(manual && { detail: `Still waiting (${outcome.status})` }) }, OPEN);
  }

  private async complete(
    row: PendingRow,
    approval: ApprovedOutcome,
    by: string,
    approver: string | null,
    note: string,
  ): Promise<ConfirmResult> {
    let result: ConfirmResult;
    const already = await this.savedReceipt(row.sale_id);
    if (already !== null) {
      result = { ok: true, receiptNo: already, printError: COMPLETED_EARLIER };
    } else {
      try {
        result = await this.deps.finish(row.sale_id, parkedOf(row), approval, note);
      } catch (e) {
        // The sale may be saved although a later step failed: then it is done, not to be sold again.
        const saved = await this.savedReceipt(row.sale_id);
        if (saved === null) {
          await this.set(row, { ...this.later(row), detail: `Confirmed by the provider; could not complete the sale: ${errorText(e)}` }, OPEN);
          throw e;
        }
        result = { ok: true, receiptNo: saved, printError: FINISH_FAILED };
      }
    }
    if (!result.ok) {
      await this.set(row, { ...this.later(row), detail: `Confirmed by the provider; ${result.reason}` }, OPEN);
      return result;
    }
    await this.set(
      row,
      {
        status: "confirmed",
        receipt_no: result.receiptNo,
        resolved_at: this.now(),
        resolved_by: approver ?? by,
        detail: `Confirmed (ref ${approval.processorRef})`,
      },
      OPEN,
    );
    const detail = { saleId: row.sale_id, receiptNo: result.receiptNo, ref: approval.processorRef, amount: row.amount };
    if (approver !== null) {
      await this.deps.audit({ action: "payment.confirmed_manual", employeeId: by, approverId: approver, entityId: row.payment_id, detail, at: this.now() });
    } else {
      await this.deps.audit({ action: "payment.confirmed", employeeId: row.created_by, approverId: null, entityId: row.payment_id, detail, at: this.now() });
    }
    this.deps.notify("info", `Parked sale paid: receipt ${result.receiptNo}`);
    return result;
  }

  private async savedReceipt(saleId: string): Promise<string | null> {
    const row = await this.deps.db.get<{ receipt_no: string }>("SELECT receipt_no FROM sale WHERE id = ? AND status = 'completed'", [saleId]);
    return row?.receipt_no ?? null;
  }
}

const isOpen = (status: ParkedStatus) => status === "pending" || status === "attention";
