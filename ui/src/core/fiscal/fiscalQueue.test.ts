import { describe, expect, test } from "vitest";
import type { FiscalDocument, FiscalRecord } from "../sale/records";
import { FiscalQueue } from "./fiscalQueue";
import type { AuthorityOutcome, FiscalAuthority, FiscalStore, NumberedDocument } from "./fiscalTypes";
import { RECEIVED_KEPT, SimulatedFiscalAuthority } from "./simulatedFiscalAuthority";

const HOUR = 3_600_000;
const T0 = Date.UTC(2026, 0, 31, 12);

/** The repository's fiscal side in memory: counters per device, records by device and counter. */
class MemoryStore implements FiscalStore {
  counters = new Map<string, number>();
  records = new Map<string, FiscalRecord>();
  async nextCounter(deviceId: string) {
    const next = (this.counters.get(deviceId) ?? 0) + 1;
    this.counters.set(deviceId, next);
    return next;
  }
  async save(record: FiscalRecord) {
    this.records.set(`${record.receipt.deviceId}/${record.receipt.counter}`, structuredClone(record));
  }
  async pending() {
    return [...this.records.values()]
      .filter((r) => r.status === "pending")
      .sort((a, b) => a.receipt.deviceId.localeCompare(b.receipt.deviceId) || a.receipt.counter - b.receipt.counter)
      .map((r) => structuredClone(r));
  }
  status(counter: number, device = "MRC-DEMO-01") {
    return this.records.get(`${device}/${counter}`);
  }
}

function doc(saleId: string, issuedAt = T0, deviceId = "MRC-DEMO-01"): FiscalDocument {
  return { kind: "sale", saleId, localReceiptNo: `L01-${saleId}`, deviceId, issuedAt, currency: "GHS", sellerTaxId: "C0", lines: [], taxSummary: [], total: 100, payments: [] };
}

function setup(now = () => T0) {
  const authority = new SimulatedFiscalAuthority(now);
  const store = new MemoryStore();
  const queue = new FiscalQueue(authority, store, { now, maxDeferMs: 24 * HOUR, blockSalesAfterMs: 23 * HOUR });
  return { authority, store, queue };
}

describe("stamping", () => {
  test("numbers each device on its own and stamps with the simulator's identity", async () => {
    const { queue } = setup();
    const a = await queue.stamp(doc("a"));
    const b = await queue.stamp(doc("b", T0, "MRC-OTHER"));
    const c = await queue.stamp(doc("c"));
    expect([a.record.receipt.counter, b.record.receipt.counter, c.record.receipt.counter]).toEqual([1, 1, 2]);
    expect(c).toMatchObject({ status: "stamped", record: { status: "stamped", attempts: 1, stamp: { authority: "SIM", sdcId: "SDC-MRC-DEMO-01-2", signature: "sig2", stampedAt: T0 } } });
    expect(c.record.stamp!.qrPayload).toMatch(/\/MRC-DEMO-01\/2$/);
  });

  test("the pending record is stored before the document is sent", async () => {
    const store = new MemoryStore();
    let seen: FiscalRecord | undefined;
    const authority: FiscalAuthority = {
      submit: async (d: NumberedDocument) => {
        seen = store.status(d.counter);
        return { status: "unreachable" };
      },
    };
    const queue = new FiscalQueue(authority, store, { maxDeferMs: 1, blockSalesAfterMs: 1 });
    await queue.stamp(doc("a"));
    expect(seen).toMatchObject({ status: "pending", attempts: 0 });
  });

  test("offline: deferred with one attempt and no error; back online a flush stamps it on the second", async () => {
    const { authority, store, queue } = setup();
    authority.online = false;
    expect((await queue.stamp(doc("a"))).status).toBe("deferred");
    expect(store.status(1)).toMatchObject({ status: "pending", attempts: 1 });
    expect(store.status(1)!.lastError).toBeUndefined();
    authority.online = true;
    await queue.flush();
    expect(store.status(1)).toMatchObject({ status: "stamped", attempts: 2 });
  });

  test("an authority that throws is kept as the last error and the record stays pending", async () => {
    const store = new MemoryStore();
    const queue = new FiscalQueue({ submit: async () => Promise.reject(new Error("TLS handshake failed")) }, store, { maxDeferMs: 1, blockSalesAfterMs: 1 });
    expect((await queue.stamp(doc("a"))).status).toBe("deferred");
    expect(store.status(1)).toMatchObject({ status: "pending", attempts: 1, lastError: "TLS handshake failed" });
  });

  test("an armed rejection hits one document only and is never retried", async () => {
    const { authority, store, queue } = setup();
    authority.rejectNext = { code: "E42", message: "Bad TIN" };
    expect((await queue.stamp(doc("a"))).status).toBe("rejected");
    expect((await queue.stamp(doc("b"))).status).toBe("stamped");
    expect(store.status(1)).toMatchObject({ status: "rejected", lastError: "E42: Bad TIN" });
    await queue.flush();
    expect(authority.received.map((d) => d.counter)).toEqual([2]);
  });

  test("the simulator keeps only its latest stamped documents, in order: a lane selling for weeks holds no more", async () => {
    const { authority, queue } = setup();
    for (let i = 1; i <= RECEIVED_KEPT + 5; i++) expect((await queue.stamp(doc(`s${i}`))).status).toBe("stamped");
    expect(authority.received.map((d) => d.counter)).toEqual(Array.from({ length: RECEIVED_KEPT }, (_, i) => i + 6));
  });
});

describe("flushing", () => {
  async function threePending() {
    const s = setup();
    s.authority.online = false;
    for (const id of ["a", "b", "c"]) await s.queue.stamp(doc(id));
    return s;
  }

  test("stops at the first unanswered document, then stamps all in counter order", async () => {
    const { authority, store, queue } = await threePending();
    await queue.flush();
    expect([1, 2, 3].map((n) => store.status(n)!.attempts)).toEqual([2, 1, 1]);
    authority.online = true;
    await queue.flush();
    expect(authority.received.map((d) => d.counter)).toEqual([1, 2, 3]);
  });

  test("a rejection does not stop the flush", async () => {
    const { authority, store, queue } = await threePending();
    authority.online = true;
    authority.rejectNext = { code: "E1", message: "no" };
    await queue.flush();
    expect([1, 2, 3].map((n) => store.status(n)!.status)).toEqual(["rejected", "stamped", "stamped"]);
  });

  test("callers at the same time share one pass", async () => {
    const { authority, queue } = await threePending();
    authority.online = true;
    const first = queue.flush();
    expect(queue.flush()).toBe(first);
    await first;
    expect(authority.received).toHaveLength(3);
  });

  test("a document whose first try runs during a flush is submitted once", async () => {
    const store = new MemoryStore();
    const sent: number[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const authority: FiscalAuthority = {
      submit: async (d): Promise<AuthorityOutcome> => {
        sent.push(d.counter);
        await gate;
        return { status: "stamped", stamp: { authority: "SIM", sdcId: `S${d.counter}`, signature: "s", qrPayload: "q", stampedAt: T0 } };
      },
    };
    const queue = new FiscalQueue(authority, store, { maxDeferMs: 1, blockSalesAfterMs: 1 });
    const record = await queue.reserve(doc("a"));
    await store.save(record);
    const flushed = queue.flush();
    await new Promise((r) => setTimeout(r, 0));
    const first = queue.submit(record);
    release();
    await flushed;
    expect((await first).status).toBe("stamped");
    expect(sent).toEqual([1]);
  });
});

describe("health", () => {
  test("refresh after a sale: one pending read when nothing waits, else the health of what the flush left", async () => {
    const clock = { t: T0 };
    const { authority, store, queue } = setup(() => clock.t);
    let reads = 0;
    const pending = store.pending.bind(store);
    store.pending = () => (reads++, pending());
    await queue.stamp(doc("a"));
    expect(await queue.refresh()).toEqual({ pending: 0, oldestAgeMs: 0, blockSales: false, deadlineAt: null });
    expect(reads).toBe(1);

    authority.online = false;
    await queue.stamp(doc("b"));
    await queue.stamp(doc("c", T0 + 1000));
    clock.t = T0 + 5000;
    expect(await queue.refresh()).toEqual({ pending: 2, oldestAgeMs: 5000, blockSales: false, deadlineAt: T0 + 24 * HOUR });
    authority.online = true;
    expect(await queue.refresh()).toEqual({ pending: 0, oldestAgeMs: 0, blockSales: false, deadlineAt: null });
    expect([store.status(2)?.status, store.status(3)?.status]).toEqual(["stamped", "stamped"]);
  });

  test("nothing pending", async () => {
    expect(await setup().queue.health()).toEqual({ pending: 0, oldestAgeMs: 0, blockSales: false, deadlineAt: null });
  });

  test.each([
    { age: 82_799_999, blockSales: false },
    { age: 82_800_000, blockSales: true },
  ])("oldest pending $age ms old: blockSales $blockSales", async ({ age, blockSales }) => {
    const clock = { t: T0 };
    const { authority, queue } = setup(() => clock.t);
    authority.online = false;
    await queue.stamp(doc("old", T0));
    await queue.stamp(doc("new", T0 + 1000));
    clock.t = T0 + age;
    expect(await queue.health()).toEqual({ pending: 2, oldestAgeMs: age, blockSales, deadlineAt: T0 + 24 * HOUR });
  });
});
