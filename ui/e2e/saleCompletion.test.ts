// Completing sales through the real host: receipt number, one batch, stamping, drawer and print.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { FiscalQueue } from "../src/core/fiscal/fiscalQueue";
import { escPosToText } from "../src/devices/escPosToText";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { composeLane, printerReady, scanOf, type Lane } from "./support/lane";

const cashier = makeActor("emp-sefi", {});
const DRAWER_KICK = [0x1b, 0x70, 0x00];
const STATUS_QUERIES = [0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x04];

let host: RunningHost;
let printer: FakePrinter;
let lane: Lane;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  printer = await FakePrinter.start();
  lane = await composeLane(host, { printerPort: printer.port });
  await lane.openTill();
  await printerReady(lane);
});
afterAll(async () => {
  await lane.link?.close();
  await printer.stop();
  await host.stop();
});

function paidCart(productIds: string[], cash: number) {
  const cart = lane.newCart();
  for (const id of productIds) {
    const added = cart.addFromIntent(scanOf(id), cashier);
    if (!added.ok) throw new Error(added.reason);
  }
  const tender = lane.newTender(cart);
  const paid = tender.addCash(cash);
  if (!paid.ok) throw new Error(paid.reason);
  return { cart, tender };
}

const rows = <T extends Record<string, unknown>>(sql: string, params: unknown[] = []) => lane.db.all<T>(sql, params);

test("a cash sale of one item is numbered, saved whole, stamped, and printed after the drawer kick", async () => {
  const { cart, tender } = paidCart(["pie"], 2000);
  await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
  printer.received.length = 0;

  const result = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: true });

  expect(result).toMatchObject({ receiptNo: "L01-20260131-000001", total: 1200, change: 800, fiscal: "stamped", printed: true });
  expect(result.printError).toBeUndefined();
  const taxes = await rows("SELECT tax_rate_id, taxable_amount, tax_amount FROM sale_tax WHERE sale_id = ? ORDER BY tax_amount DESC, tax_rate_id", [cart.id]);
  expect(taxes).toEqual([
    { tax_rate_id: "tr-gh26-vat", taxable_amount: 1000, tax_amount: 150 },
    { tax_rate_id: "tr-gh26-getfl", taxable_amount: 1000, tax_amount: 25 },
    { tax_rate_id: "tr-gh26-nhil", taxable_amount: 1000, tax_amount: 25 },
  ]);
  expect(await rows("SELECT product_id, qty_delta_milli FROM stock_movement")).toEqual([{ product_id: "pie", qty_delta_milli: -1000 }]);
  expect(await rows("SELECT entity_id FROM outbox WHERE stream = 'sale'")).toEqual([{ entity_id: cart.id }]);
  // Kept until the cashier moves on: a stop before that has the next sign-in told of the sale.
  expect(await rows("SELECT cart_id FROM cart_checkpoint")).toEqual([{ cart_id: cart.id }]);
  expect(await rows("SELECT counter, status, sdc_id, attempts FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([
    { counter: 1, status: "stamped", sdc_id: "SDC-MRC-DEMO-01-1", attempts: 1 },
  ]);
  expect(result.model.fiscal).toMatchObject({ pending: false, sdcId: "SDC-MRC-DEMO-01-1", counter: 1 });

  await printer.waitFor(5 + STATUS_QUERIES.length + result.bytes.length);
  const got = printer.received;
  expect(got.slice(0, 3)).toEqual(DRAWER_KICK);
  expect(got.slice(5, 14)).toEqual(STATUS_QUERIES);
  expect(got.slice(14)).toEqual([...result.bytes]);
  expect(escPosToText(result.bytes)).toContain("SDC-MRC-DEMO-01-1");
});

describe("when the authority or the printer fails", () => {
  test("an offline authority leaves the saved sale pending with its counter, and a flush stamps it", async () => {
    lane.authority!.online = false;
    const { cart, tender } = paidCart(["water", "cola"], 1400);
    const result = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
    expect(result.fiscal).toBe("pending");
    expect(result.model.fiscal).toMatchObject({ pending: true, counter: 2 });
    expect(escPosToText(result.bytes)).toContain("Authority stamp pending");
    const stored = () => rows("SELECT status, attempts, last_error FROM fiscal_record WHERE sale_id = ?", [cart.id]);
    expect(await stored()).toEqual([{ status: "pending", attempts: 1, last_error: null }]);

    lane.authority!.online = true;
    await lane.fiscal!.flush();
    expect(await stored()).toEqual([{ status: "stamped", attempts: 2, last_error: null }]);
  });

  test("a fiscal write that fails after the save still gives the receipt, and the record waits for the flush", async () => {
    const failingStore = { nextCounter: (d: string) => lane.repo.nextCounter(d), pending: () => lane.repo.pending(), save: async () => Promise.reject(new Error("disk full")) };
    const queue = new FiscalQueue(lane.authority!, failingStore, { maxDeferMs: 1, blockSalesAfterMs: 1 });
    const { cart, tender } = paidCart(["bread"], 1000);
    const result = await completeSale(cart, tender, { ...lane.deps, fiscal: queue }, lane.context(cart), { openDrawer: false });
    expect(result).toMatchObject({ fiscal: "pending", printed: true });
    expect(await rows("SELECT status FROM sale WHERE id = ?", [cart.id])).toEqual([{ status: "completed" }]);
    expect(await rows("SELECT status FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([{ status: "pending" }]);
    await lane.fiscal!.flush();
    expect(await rows("SELECT status FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([{ status: "stamped" }]);
  });

  test("a rejection is kept with the authority's code and the receipt shows a pending block", async () => {
    lane.authority!.rejectNext = { code: "E42", message: "Seller not registered" };
    const { cart, tender } = paidCart(["malt"], 800);
    const result = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
    expect(result.fiscal).toBe("rejected");
    expect(result.model.fiscal).toMatchObject({ pending: true });
    expect(await rows("SELECT status, last_error FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([
      { status: "rejected", last_error: "E42: Seller not registered" },
    ]);
  });

  test("a printer out of paper does not fail the sale", async () => {
    printer.answers = { 1: 0x12, 2: 0x12, 4: 0x72 };
    const { cart, tender } = paidCart(["soap"], 500);
    const result = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: true });
    printer.answers = { 1: 0x12, 2: 0x12, 4: 0x12 };
    expect(result).toMatchObject({ printed: false, printError: "Printer out of paper", change: 50 });
    expect(await rows("SELECT receipt_no FROM sale WHERE id = ?", [cart.id])).toEqual([{ receipt_no: result.receiptNo }]);
  });

  test("a sale whose save fails loses its number and leaves no fiscal record", async () => {
    const before = paidCart(["juice"], 2200);
    const last = await completeSale(before.cart, before.tender, lane.deps, lane.context(before.cart), { openDrawer: false });
    const { cart, tender } = paidCart(["juice"], 2200);
    const failing = { ...lane.deps, saveSale: async () => Promise.reject(new Error("database is locked")) };
    await expect(completeSale(cart, tender, failing, lane.context(cart), { openDrawer: false })).rejects.toThrow("database is locked");
    expect(await rows("SELECT COUNT(*) n FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([{ n: 0 }]);
    const next = paidCart(["juice"], 2200);
    const ok = await completeSale(next.cart, next.tender, lane.deps, lane.context(next.cart), { openDrawer: false });
    const seq = (no: string) => Number(no.slice(-6));
    expect(seq(ok.receiptNo)).toBe(seq(last.receiptNo) + 2);
  });
});

test("a double Enter records the sale once: the second completion is refused whole", async () => {
  const { cart, tender } = paidCart(["pie"], 1200);
  const both = await Promise.allSettled([
    completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false }),
    completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false }),
  ]);
  expect(both.map((r) => r.status).sort()).toEqual(["fulfilled", "rejected"]);
  const saved = both.find((r) => r.status === "fulfilled")!.value;
  expect(await rows("SELECT receipt_no FROM sale WHERE id = ?", [cart.id])).toEqual([{ receipt_no: saved.receiptNo }]);
  expect(await rows("SELECT COUNT(*) n FROM payment p JOIN sale s ON s.id = p.sale_id WHERE s.id = ?", [cart.id])).toEqual([{ n: 1 }]);
  expect(await rows("SELECT status FROM fiscal_record WHERE sale_id = ?", [cart.id])).toEqual([{ status: "stamped" }]);
});

describe("a parked sale finished later", () => {
  function parked(productId: string) {
    const cart = lane.newCart();
    cart.addFromIntent(scanOf(productId), cashier);
    const total = cart.totals().total;
    return {
      saleId: cart.id,
      total,
      state: {
        cart: cart.snapshot("emp-sefi"),
        tender: { lines: [{ id: `pay-${cart.id}`, kind: "card", amount: 0, requested: total, status: "unknown" as const, idempotencyKey: `key-${cart.id}`, seq: 1 }], seq: 1, roundingAdj: 0 },
        context: { startedAt: lane.clock.t, parkedAt: lane.clock.t, cashierName: "Orvi", employeeId: "emp-orvi" },
      },
    };
  }

  test.each([
    { title: "no payment left unresolved", status: "captured" as const, short: 0, reason: "no unresolved payment in this sale" },
    { title: "an approval for less than is due", status: "pending" as const, short: 100, reason: /^cannot complete: / },
  ])("$title: refused before a number is taken", async ({ status, short, reason }) => {
    const sale = parked("tissue");
    sale.state.tender.lines[0]!.status = status as never;
    const seq = () => lane.db.get("SELECT value FROM local_sequence WHERE name = 'receipt'");
    const before = await seq();
    const done = await lane.finish(sale.saleId, sale.state, { status: "approved", approvedAmountMinor: sale.total - short, processorRef: "MP2", standIn: false, receiptLines: [] }, "note");
    expect(done).toEqual({ ok: false, reason: typeof reason === "string" ? reason : expect.stringMatching(reason) });
    expect(await seq()).toEqual(before);
    expect(await rows("SELECT COUNT(*) n FROM sale WHERE id = ?", [sale.saleId])).toEqual([{ n: 0 }]);
  });

  test("takes the confirmation day's date and the note heads the footer", async () => {
    const sale = parked("milo");
    const printedBefore = printer.received.length;
    lane.clock.t += 24 * 3_600_000;
    try {
      const done = await lane.finish(sale.saleId, sale.state, { status: "approved", approvedAmountMinor: sale.total, processorRef: "MP1", standIn: false, receiptLines: [] }, "Payment confirmed after the sale was parked");
      expect(done).toEqual({ ok: true, receiptNo: expect.stringMatching(/^L01-20260201-\d{6}$/) });
    } finally {
      lane.clock.t -= 24 * 3_600_000;
    }
    const row = await rows("SELECT employee_id, business_date FROM sale WHERE id = ?", [sale.saleId]);
    expect(row).toEqual([{ employee_id: "emp-orvi", business_date: "2026-02-01" }]);
    await printer.waitFor(printedBefore + 100);
    const text = escPosToText(Uint8Array.from(printer.received.slice(printedBefore)));
    expect(text.indexOf("Payment confirmed after the sale was parked")).toBeLessThan(text.indexOf("Thank you for shopping with us!"));
    expect(printer.received.slice(printedBefore, printedBefore + 3)).not.toEqual(DRAWER_KICK);
  });
});
