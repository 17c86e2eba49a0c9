import { systemClock, type Clock } from "../db/hlc";
import type { FiscalDocument, FiscalRecord } from "../sale/records";
import type { AuthorityOutcome, FiscalAuthority, FiscalHealth, FiscalStore, StampStatus } from "./fiscalTypes";
import { errorText } from "../errorText";

export interface FiscalQueueOptions {
  now?: Clock;
  maxDeferMs: number;
  blockSalesAfterMs: number;
}

interface Attempt {
  status: AuthorityOutcome["status"];
  record: FiscalRecord;
}

const nothingPending = (): FiscalHealth => ({ pending: 0, oldestAgeMs: 0, blockSales: false, deadlineAt: null });

const keyOf = (record: FiscalRecord) => `${record.receipt.deviceId}\u0000${record.receipt.counter}`;
const stampStatus = (status: Attempt["status"]): StampStatus =>
  status === "stamped" || status === "rejected" ? status : "deferred";

/**
 * Numbers fiscal documents per device, keeps them pending in the database until the authority
 * answers, and retries unanswered ones in counter order.
 */
export class FiscalQueue {
  private flushing: Promise<void> | null = null;
  // One submission per document at a time: a flush and a sale's first try may meet on it.
  private readonly inFlight = new Map<string, Promise<Attempt>>();
  // Documents settled while the current flush runs, which its stale list still shows pending.
  private readonly settledDuringFlush = new Set<string>();
  private readonly now: Clock;

  constructor(
    readonly authority: FiscalAuthority,
    readonly store: FiscalStore,
    private readonly options: FiscalQueueOptions,
  ) {
    this.now = options.now ?? systemClock;
  }

  /** Numbers the document, stores it pending, then submits it once. */
  async stamp(document: FiscalDocument): Promise<{ status: StampStatus; record: FiscalRecord }> {
    const record = await this.reserve(document);
    await this.store.save(record);
    return this.submit(record);
  }

  /** The document's pending record under the device's next counter; the caller stores it. */
  async reserve(document: FiscalDocument): Promise<FiscalRecord> {
    const counter = await this.store.nextCounter(document.deviceId);
    return { receipt: { ...document, counter }, status: "pending", attempts: 0 };
  }

  /** The first try of a record already stored as pending. */
  async submit(record: FiscalRecord): Promise<{ status: StampStatus; record: FiscalRecord }> {
    const done = await this.attempt(record);
    return { status: stampStatus(done.status), record: done.record };
  }

  async tryOne(record: FiscalRecord): Promise<string> {
    return (await this.attempt(record)).status;
  }

  flush(): Promise<void> {
    return this.flushing ?? this.startFlush(() => undefined);
  }

  async health(): Promise<FiscalHealth> {
    const pending = await this.store.pending();
    if (pending.length === 0) return nothingPending();
    const oldest = Math.min(...pending.map((r) => r.receipt.issuedAt));
    const age = this.now() - oldest;
    return {
      pending: pending.length,
      oldestAgeMs: age,
      blockSales: age >= this.options.blockSalesAfterMs,
      deadlineAt: oldest + this.options.maxDeferMs,
    };
  }

  /**
   * A flush, then the health: what the lane runs after every sale. When the flush found nothing
   * pending, its read answers the health as well, so the pending records are read once.
   */
  async refresh(): Promise<FiscalHealth> {
    if (this.flushing) {
      await this.flushing;
      return this.health();
    }
    let found = 0;
    await this.startFlush((records) => (found = records.length));
    return found === 0 ? nothingPending() : this.health();
  }

  private startFlush(onRead: (records: FiscalRecord[]) => void): Promise<void> {
    const run = this.flushPending(onRead).finally(() => {
      this.flushing = null;
      this.settledDuringFlush.clear();
    });
    this.flushing = run;
    return run;
  }

  private async flushPending(onRead: (records: FiscalRecord[]) => void): Promise<void> {
    const records = [...(await this.store.pending())].sort((a, b) => a.receipt.counter - b.receipt.counter);
    onRead(records);
    for (const record of records) {
      if (this.settledDuringFlush.has(keyOf(record))) continue;
      const status = await this.tryOne(record);
      if (status !== "stamped" && status !== "rejected") return;
    }
  }

  private attempt(record: FiscalRecord): Promise<Attempt> {
    const key = keyOf(record);
    const running = this.inFlight.get(key);
    if (running) return running;
    const run = this.tryNow(record).finally(() => this.inFlight.delete(key));
    this.inFlight.set(key, run);
    return run;
  }

  private async tryNow(record: FiscalRecord): Promise<Attempt> {
    record.attempts += 1;
    let outcome: AuthorityOutcome;
    try {
      outcome = await this.authority.submit(record.receipt);
    } catch (e) {
      outcome = { status: "unreachable" };
      record.lastError = errorText(e);
    }
    if (outcome.status === "stamped") {
      record.status = "stamped";
      record.stamp = outcome.stamp;
      delete record.lastError;
    } else if (outcome.status === "rejected") {
      record.status = "rejected";
      record.lastError = `${outcome.code}: ${outcome.message}`;
    }
    await this.store.save(record);
    if (record.status !== "pending" && this.flushing) this.settledDuringFlush.add(keyOf(record));
    return { status: outcome.status, record };
  }
}
