import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { EscPosPrinter } from "./escPosPrinter";
import { FakeTransport } from "./testing/fakeTransport";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const QUERY = [0x10, 0x04];

/** A printer that answers DLE EOT n from a table; a missing entry stays silent. */
function printer(answers: Partial<Record<number, number>>, options = {}) {
  const t = new FakeTransport("printer");
  t.onWrite = (bytes) => {
    if (bytes.length === 3 && bytes[0] === 0x10 && bytes[1] === 0x04) {
      const answer = answers[bytes[2]!];
      if (answer !== undefined) queueMicrotask(() => t.deliver([answer]));
    }
  };
  return { t, p: new EscPosPrinter(t, options) };
}

const receipt = Uint8Array.of(0x1b, 0x40, 0x41, 0x0a);
const clean = { 1: 0x12, 2: 0x12, 4: 0x12 };

describe("EscPosPrinter.print", () => {
  test("asks the three statuses, then writes the receipt", async () => {
    const { t, p } = printer(clean);
    expect(await p.print(receipt)).toEqual({ ok: true });
    expect(t.writes.map((w) => [...w])).toEqual([[...QUERY, 1], [...QUERY, 2], [...QUERY, 4], [...receipt]]);
  });

  test.each([
    { title: "paper near end still prints", answers: { ...clean, 4: 0x1e }, result: { ok: true } },
    { title: "paper out wins over cover open", answers: { 1: 0x12, 2: 0x16, 4: 0x72 }, result: { ok: false, reason: "paper_out" } },
    { title: "cover open", answers: { ...clean, 2: 0x16 }, result: { ok: false, reason: "cover_open" } },
    { title: "printer error", answers: { ...clean, 2: 0x52 }, result: { ok: false, reason: "error" } },
    { title: "off line", answers: { ...clean, 1: 0x1a }, result: { ok: false, reason: "offline" } },
    { title: "not a status byte", answers: { ...clean, 1: 0x00 }, result: { ok: false, reason: "error" } },
    { title: "silence", answers: {}, result: { ok: false, reason: "no_response" } },
  ])("$title", async ({ answers, result }) => {
    const { t, p } = printer(answers);
    const printing = p.print(receipt);
    await vi.advanceTimersByTimeAsync(800);
    expect(await printing).toEqual(result);
    const wroteReceipt = t.writes.some((w) => w.length === receipt.length && w[0] === 0x1b);
    expect(wroteReceipt).toBe(result.ok);
  });

  test("without status support the bytes go out at once, in 4096-byte pieces", async () => {
    const { t, p } = printer({}, { supportsStatus: false });
    expect(await p.print(new Uint8Array(10000))).toEqual({ ok: true });
    expect(t.writes.map((w) => w.length)).toEqual([4096, 4096, 1808]);
  });

  test("a link that refuses the status request is an error, and the armed read is dropped quietly", async () => {
    const { t, p } = printer(clean);
    t.failWrites = true;
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    expect(await p.print(receipt)).toEqual({ ok: false, reason: "error" });
    await vi.advanceTimersByTimeAsync(1000);
    vi.useRealTimers();
    // Node reports a rejection left unhandled as the task that made it ends: one turn of the loop on.
    await new Promise((r) => setImmediate(r));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });

  test("a failed receipt write is write_failed, and the drawer still opens after it", async () => {
    const { t, p } = printer({}, { supportsStatus: false });
    t.failWrites = true;
    const first = p.print(receipt);
    const drawer = p.openDrawer(5);
    expect(await first).toEqual({ ok: false, reason: "write_failed" });
    expect(await drawer).toEqual({ ok: false, reason: "write_failed" });
    t.failWrites = false;
    expect(await p.openDrawer()).toEqual({ ok: true });
    expect(t.writes.map((w) => [...w])).toEqual([[0x1b, 0x70, 0x00, 0x19, 0xfa]]);
  });

  test("two prints never interleave", async () => {
    const { t, p } = printer(clean);
    const a = p.print(Uint8Array.of(0xaa));
    const b = p.print(Uint8Array.of(0xbb));
    await Promise.all([a, b]);
    expect(t.writes.map((w) => w[w.length - 1])).toEqual([1, 2, 4, 0xaa, 1, 2, 4, 0xbb]);
  });
});

describe("EscPosPrinter.status", () => {
  test("reads the drawer sensor", async () => {
    const { p } = printer({ ...clean, 1: 0x16 });
    expect(await p.isDrawerOpen()).toBe(false);
    const low = printer(clean);
    expect(await low.p.isDrawerOpen()).toBe(true);
  });
});
