import type {
  CartSnapshot,
  FiscalRecord,
  PaymentRequest,
  PaymentTransition,
  SaleRecords,
} from "../sale/records";
import type { DatabaseClient, Statement } from "./databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "./hlc";
import { newUuidV7, type NewId } from "./ids";
import { insertStatement } from "./statements";

export interface LaneRepositoryOptions {
  terminalId: string;
  hlc: HybridLogicalClock;
  now?: Clock;
  newId?: NewId;
  /** Accepted for symmetry with the other services; nothing here is store-scoped. */
  storeId?: string;
}

export interface OpenPayment {
  paymentId: string;
  saleId: string;
  request: PaymentRequest;
  status: string;
}

export interface SaveSaleOptions {
  /** A line whose product this answers false for moves no stock. */
  trackStock?: (productId: string) => boolean;
  /** The sale's pending fiscal record, stored with the sale so that no saved sale lacks one. */
  fiscalRecord?: FiscalRecord;
}

const NEXT_SEQ =
  "INSERT INTO local_sequence (name, value) VALUES (?, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value";
const DELETE_CHECKPOINT = "DELETE FROM cart_checkpoint WHERE terminal_id = ?";
const CHECKPOINT_UPSERT =
  "ON CONFLICT(terminal_id) DO UPDATE SET cart_id = excluded.cart_id, payload_json = excluded.payload_json, saved_at = excluded.saved_at";
const JOURNAL_UPSERT =
  "ON CONFLICT(payment_id) DO UPDATE SET status = excluded.status, detail_json = excluded.detail_json, updated_at = excluded.updated_at";
// Only the payments the sale keeps are settled: one voided or declined on the way keeps what became of it.
const SETTLE_JOURNAL =
  "UPDATE payment_journal SET status = 'settled', updated_at = ? WHERE sale_id = ? AND payment_id IN (SELECT id FROM payment WHERE sale_id = ?)";
const FISCAL_UPSERT =
  "ON CONFLICT(device_id, counter) DO UPDATE SET status = excluded.status, sdc_id = excluded.sdc_id, signature = excluded.signature, qr_payload = excluded.qr_payload, stamped_at = excluded.stamped_at, attempts = excluded.attempts, last_error = excluded.last_error";

/** The sale side's gateway to the lane database: counters, the sale save, recovery records, fiscal records. */
export class LaneRepository {
  private readonly terminalId: string;
  private readonly hlc: HybridLogicalClock;
  private readonly now: Clock;
  private readonly newId: NewId;

  constructor(
    readonly db: DatabaseClient,
    options: LaneRepositoryOptions,
  ) {
    this.terminalId = options.terminalId;
    this.hlc = options.hlc;
    this.now = options.now ?? systemClock;
    this.newId = options.newId ?? (() => newUuidV7(this.now()));
  }

  /** Committed at once: a value taken is never handed out again, even when its batch later fails. */
  async nextSeq(name: string): Promise<number> {
    const row = await this.db.get<{ value: number }>(NEXT_SEQ, [name]);
    if (!row) throw new Error(`counter ${name} was not advanced`);
    return row.value;
  }

  outbox(stream: string, entityId: string, payload: unknown): Statement {
    return this.outboxAt(stream, entityId, payload, this.now());
  }

  private outboxAt(stream: string, entityId: string, payload: unknown, now: number): Statement {
    return insertStatement("outbox", {
      stream,
      entity_id: entityId,
      payload_json: JSON.stringify(payload),
      hlc: this.hlc.tick(),
      created_at: now,
      next_try_at: now,
    });
  }

  /**
   * The whole sale in one batch, ordered so that every foreign key holds at each step. Its outbox
   * row comes after all the sale's own rows: the schema seals the sale at that row, and refuses
   * anything added to it afterwards. The cart's checkpoint stays: until the cashier moves on from
   * "Sale complete", a stop leaves the next start the sale to tell of (`forgetCheckpoint`).
   */
  async saveCompletedSale(records: SaleRecords, options: SaveSaleOptions = {}): Promise<void> {
    const saleHlc = this.hlc.tick();
    const now = this.now();
    const sale = { ...records.sale, hlc: saleHlc };
    const trackStock = options.trackStock ?? (() => true);
    // A training sale is practice: the store's stock stays as it was.
    const moved = sale.training_mode === 1 ? [] : records.lines;
    const stock = moved
      .filter((line) => !line.voided && trackStock(line.product_id))
      .map((line) => ({
        id: this.newId(),
        product_id: line.product_id,
        qty_delta_milli: -line.qty_milli,
        reason: "sale",
        ref_id: line.id,
        at: now,
        hlc: this.hlc.tick(),
        synced: 0,
      }));
    const externalRefs = records.payments
      .filter((p) => p.entry_mode === "external_manual")
      .map((p) => ({
        tender: p.tender,
        reference: p.processor_ref,
        payment_id: p.id,
        sale_id: sale.id,
        amount: p.approved_amount,
        recorded_at: now,
        recorded_by: sale.employee_id,
        approved_by: p.verified_by ?? null,
      }));
    const { lines, lineDiscounts, taxes, payments } = records;
    await this.db.batch([
      insertStatement("sale", sale),
      ...(options.fiscalRecord ? this.fiscalStatements(options.fiscalRecord) : []),
      ...lines.map((r) => insertStatement("sale_line", r)),
      ...lineDiscounts.map((r) => insertStatement("sale_line_discount", r)),
      ...taxes.map((r) => insertStatement("sale_tax", r)),
      ...payments.map((r) => insertStatement("payment", r)),
      ...externalRefs.map((r) => insertStatement("external_payment_ref", r)),
      ...stock.map((r) => insertStatement("stock_movement", r)),
      this.outboxAt("sale", sale.id, { sale, lines, lineDiscounts, taxes, payments, stock }, now),
      { sql: SETTLE_JOURNAL, params: [now, sale.id, sale.id] },
    ]);
  }

  async externalRefUsed(tender: string, reference: string): Promise<boolean> {
    const row = await this.db.get("SELECT 1 AS x FROM external_payment_ref WHERE tender = ? AND reference = ?", [
      tender,
      reference.trim(),
    ]);
    return row !== undefined;
  }

  async checkpoint(snapshot: CartSnapshot | null): Promise<void> {
    if (snapshot === null) return this.db.batch([{ sql: DELETE_CHECKPOINT, params: [this.terminalId] }]);
    await this.db.batch([this.checkpointStatement(snapshot)]);
  }

  /** Removes the checkpoint only while it still holds the cart `cartId`: a sale started since keeps its own. */
  async forgetCheckpoint(cartId: string): Promise<void> {
    await this.db.batch([{ sql: "DELETE FROM cart_checkpoint WHERE terminal_id = ? AND cart_id = ?", params: [this.terminalId, cartId] }]);
  }

  private checkpointStatement(snapshot: CartSnapshot): Statement {
    const row = {
      terminal_id: this.terminalId,
      cart_id: snapshot.id,
      payload_json: JSON.stringify(snapshot),
      saved_at: this.now(),
    };
    return insertStatement("cart_checkpoint", row, CHECKPOINT_UPSERT);
  }

  async loadCheckpoint(): Promise<CartSnapshot | null> {
    const row = await this.db.get<{ payload_json: string }>(
      "SELECT payload_json FROM cart_checkpoint WHERE terminal_id = ?",
      [this.terminalId],
    );
    return row ? (JSON.parse(row.payload_json) as CartSnapshot) : null;
  }

  /** The first write of a payment fixes its sale and request; later ones change only the state. */
  async journalPayment(transition: PaymentTransition, request?: PaymentRequest): Promise<void> {
    await this.db.batch([this.journalStatement(transition, request)]);
  }

  /** `journalPayment`'s write, for a batch that stores it with other rows. */
  journalStatement(transition: PaymentTransition, request?: PaymentRequest): Statement {
    const row = {
      payment_id: transition.paymentId,
      sale_id: request?.saleId ?? "",
      request_json: request ? JSON.stringify(request) : "{}",
      status: transition.to,
      detail_json: transition.payload == null ? null : JSON.stringify(transition.payload),
      updated_at: transition.at,
    };
    return insertStatement("payment_journal", row, JOURNAL_UPSERT);
  }

  async openPayments(): Promise<OpenPayment[]> {
    const rows = await this.db.all<{ payment_id: string; sale_id: string; request_json: string; status: string }>(
      "SELECT payment_id, sale_id, request_json, status FROM payment_journal WHERE status IN ('pending','unknown','captured','partial')",
    );
    return rows.map((r) => ({
      paymentId: r.payment_id,
      saleId: r.sale_id,
      request: JSON.parse(r.request_json) as PaymentRequest,
      status: r.status,
    }));
  }

  async saveSuspended(snapshot: CartSnapshot): Promise<void> {
    const row = {
      id: snapshot.id,
      terminal_id: this.terminalId,
      payload_json: JSON.stringify(snapshot),
      suspended_at: snapshot.suspendedAt,
      suspended_by: snapshot.suspendedBy,
    };
    await this.db.batch([
      insertStatement("suspended_cart", row),
      { sql: DELETE_CHECKPOINT, params: [this.terminalId] },
    ]);
  }

  /** Oldest first. */
  async loadSuspended(): Promise<CartSnapshot[]> {
    const rows = await this.db.all<{ payload_json: string }>(
      "SELECT payload_json FROM suspended_cart WHERE terminal_id = ? ORDER BY suspended_at",
      [this.terminalId],
    );
    return rows.map((r) => JSON.parse(r.payload_json) as CartSnapshot);
  }

  async removeSuspended(id: string): Promise<void> {
    await this.db.batch([{ sql: "DELETE FROM suspended_cart WHERE id = ?", params: [id] }]);
  }

  /**
   * Moves the oldest sale the lane put aside for this cashier at a switch of cashier (see
   * `CartSnapshot.keptMessage`) back into the checkpoint, in one batch, and answers it; null when
   * none waits for them. A stop right after finds it as a restart finds any sale on screen.
   */
  async takeKept(employeeId: string): Promise<CartSnapshot | null> {
    const rows = await this.db.all<{ payload_json: string }>(
      "SELECT payload_json FROM suspended_cart WHERE terminal_id = ? AND suspended_by = ? ORDER BY suspended_at",
      [this.terminalId, employeeId],
    );
    const kept = rows.map((r) => JSON.parse(r.payload_json) as CartSnapshot).find((c) => c.keptMessage !== undefined);
    if (!kept) return null;
    await this.db.batch([{ sql: "DELETE FROM suspended_cart WHERE id = ?", params: [kept.id] }, this.checkpointStatement(kept)]);
    return kept;
  }

  nextCounter(deviceId: string): Promise<number> {
    return this.nextSeq("fiscal:" + deviceId);
  }

  /** Upserts a fiscal record; its sale, kind, payload and issue time stay as first stored. */
  async save(record: FiscalRecord): Promise<void> {
    await this.db.batch(this.fiscalStatements(record));
  }

  private fiscalStatements(record: FiscalRecord): Statement[] {
    const statements = [fiscalRecordStatement(record)];
    if (record.status === "stamped") {
      statements.push(
        this.outbox("fiscal", record.receipt.saleId, {
          device_id: record.receipt.deviceId,
          counter: record.receipt.counter,
          sdc_id: record.stamp?.sdcId ?? null,
          status: record.status,
        }),
      );
    }
    return statements;
  }

  /** The pending records of every fiscal device, by device and counter. */
  async pending(): Promise<FiscalRecord[]> {
    const rows = await this.db.all<{ receipt_json: string; attempts: number; last_error: string | null }>(
      // The second condition is the pending index's own: without it the planner cannot use the index.
      "SELECT receipt_json, attempts, last_error FROM fiscal_record WHERE status = 'pending' AND status <> 'stamped' " +
        "ORDER BY device_id, counter",
    );
    return rows.map((r) => ({
      receipt: JSON.parse(r.receipt_json) as FiscalRecord["receipt"],
      status: "pending" as const,
      attempts: r.attempts,
      ...(r.last_error ? { lastError: r.last_error } : {}),
    }));
  }
}

/** The upsert of a fiscal record, for a batch that stores it with the sale or return it belongs to. */
export function fiscalRecordStatement(record: FiscalRecord): Statement {
  const { receipt, stamp } = record;
  const row = {
    device_id: receipt.deviceId,
    counter: receipt.counter,
    sale_id: receipt.saleId,
    kind: receipt.kind,
    status: record.status,
    receipt_json: JSON.stringify(receipt),
    sdc_id: stamp?.sdcId ?? null,
    signature: stamp?.signature ?? null,
    qr_payload: stamp?.qrPayload ?? null,
    stamped_at: stamp?.stampedAt ?? null,
    attempts: record.attempts,
    last_error: record.lastError ?? null,
    issued_at: receipt.issuedAt,
  };
  return insertStatement("fiscal_record", row, FISCAL_UPSERT);
}
