// Start-up recovery through the real host, including a lane that died mid-payment.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { SwitchedOffAdapter } from "../src/boot/switchedOffAdapter";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { Cart } from "../src/core/sale/cart";
import type { AdapterOutcome, PaymentRequest } from "../src/core/sale/paymentTypes";
import { recoverLane } from "../src/core/sale/recovery/recoverLane";
import { approval, ScriptedAdapter } from "../src/core/sale/testing/scriptedAdapter";
import { makeActor } from "../src/core/staff/permissions";
import { MARKET_GH } from "../src/core/pricing/market";
import { moneyFormatter } from "../src/devices/moneyFormatter";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { composeLane, scanOf, type Lane } from "./support/lane";

installEventSource();
const cashier = makeActor("emp-sefi", {});
const fmt = moneyFormatter(MARKET_GH.currency, MARKET_GH.locale).fmt;
const noWait = { sleep: async () => undefined, fmt };
let hosts: RunningHost[] = [];

afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});

async function freshLane(): Promise<Lane> {
  const host = await startHost();
  hosts.push(host);
  return composeLane(host);
}

const journal = (lane: Lane, paymentId: string) =>
  lane.db.get<{ status: string; detail_json: string | null }>("SELECT status, detail_json FROM payment_journal WHERE payment_id = ?", [paymentId]);
const audits = (lane: Lane) =>
  lane.db.all<{ action: string; detail_json: string }>("SELECT action, detail_json FROM audit_log WHERE action = 'lane.recovered'");

function request(id: string, saleId: string, tender = "card", amountMinor = 2500): PaymentRequest {
  return { paymentId: id, saleId, idempotencyKey: `key-${id}`, amountMinor, currency: "GHS", tender, allowPartial: true };
}

async function journalled(lane: Lane, req: PaymentRequest, status: "pending" | "unknown" | "captured", payload: Record<string, unknown> = {}) {
  await lane.repo.journalPayment({ paymentId: req.paymentId, from: null, to: status, payload, at: lane.clock.t }, req);
}

test("a lane killed after a partial card payment restores the cart unlocked and voids the payment", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-crash-"));
  try {
    const first = await startHost({ home });
    const before = await composeLane(first);
    await before.openTill();
    before.card.mode = "partial";
    const cart = before.newCart();
    cart.addFromIntent(scanOf("rice5"), cashier);
    await before.repo.checkpoint(cart.snapshot("emp-sefi"));
    const tender = before.newTender(cart);
    const paid = await tender.payElectronic("card");
    expect(paid).toMatchObject({ ok: true, line: { status: "partial", amount: 5000 } });
    await before.repo.checkpoint(cart.snapshot("emp-sefi"));
    const paymentId = paid.ok ? paid.line.id : "";

    // Power lost: nothing is closed or cleaned up.
    const gone = new Promise((r) => first.process.once("exit", r));
    first.process.kill("SIGKILL");
    await gone;

    const second = await startHost({ home });
    hosts.push(second);
    // The boot recovers, and the first cashier's screen shows the sale restored.
    const after = await composeLane(second);
    const report = after.parts.recovery!;
    expect(after.controller.store.get().lines.map((l) => l.name)).toEqual([after.catalog.catalog.product("rice5")!.name]);

    expect(report.voided).toEqual([{ paymentId, amount: 9500 }]);
    expect(report.message).toBe(
      "The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again.",
    );
    expect(await journal(after, paymentId)).toEqual({ status: "reversed", detail_json: '{"recovery":true}' });
    const restored = Cart.recall(report.cart!, { catalog: after.catalog.catalog, market: after.market }, cashier);
    expect(restored.id).toBe(cart.id);
    expect(restored.isLocked).toBe(false);
    expect(restored.activeLines.map((l) => l.productId)).toEqual(["rice5"]);
    expect(after.newTender(restored).due).toBe(9500);
    const entries = await audits(after);
    expect(entries.map((e) => JSON.parse(e.detail_json))).toEqual([{ cart: cart.id, voided: 1, needsSupervisor: 0 }]);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("a restored sale is another cashier's: the first to sign in does not get it, and it waits under Recall for its own", async () => {
  const lane = await freshLane();
  const cart = lane.newCart();
  cart.addFromIntent(scanOf("oil"), cashier);
  await lane.repo.checkpoint(cart.snapshot("emp-orvi"));

  // The page loads again, as the window's does after a restart: it recovers the sale as it starts.
  const again = await composeLane(hosts[0]!);
  expect(again.parts.restoredCart?.cart.id).toBe(cart.id);
  // The helper's controller is Sefi's: the sale is not put on her screen.
  expect(again.controller.store.get().lines).toEqual([]);
  expect(await again.services.lane.claim("emp-sefi", false)).toBe("held");
  expect(again.parts.restoredCart).toBeNull();
  expect(await again.repo.loadCheckpoint()).toBeNull();
  expect((await again.repo.loadSuspended()).map((c) => [c.id, c.suspendedBy])).toEqual([[cart.id, "emp-orvi"]]);
  const next = again.services.makeController(makeActor("emp-sefi", {}), "Sefi", "till-screen");
  expect(next.store.get().toast?.text).toBe("The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7).");
  // Its first look at the fiscal queue is still on its way: the host stops after it.
  await next.refreshFiscalHealth();
  next.dispose();
});

describe("recovery of open journal entries", () => {
  test("with nothing to recover the report is empty and nothing is audited", async () => {
    const lane = await freshLane();
    expect(await recoverLane(lane.repo, lane.audit, lane.adapterFor, noWait)).toEqual({
      cart: null,
      voided: [],
      voidedUntold: [],
      notCharged: [],
      needsSupervisor: [],
      message: null,
    });
    expect(await audits(lane)).toEqual([]);
  });

  test.each<{ title: string; status: "pending" | "unknown"; lookups: AdapterOutcome[]; journalled: string; list: "voided" | "notCharged" | "needsSupervisor"; message: string | null }>([
    { title: "a pending payment the provider never saw", status: "pending", lookups: [{ status: "not_found" }], journalled: "cancelled", list: "notCharged", message: null },
    { title: "a pending payment approved in full", status: "pending", lookups: [approval(2500, { processorRef: "P7" })], journalled: "reversed", list: "voided", message: "1 payment(s) taken before the restart were voided: take payment again." },
    { title: "an unknown payment whose provider stays silent", status: "unknown", lookups: [], journalled: "unknown", list: "needsSupervisor", message: "1 payment(s) could not be confirmed: call a supervisor." },
  ])("$title", async ({ status, lookups, journalled: end, list, message }) => {
    const lane = await freshLane();
    const adapter = new ScriptedAdapter("reject", { lookups });
    const req = request("p1", "s1");
    await journalled(lane, req, status);
    const report = await recoverLane(lane.repo, lane.audit, () => adapter, noWait);
    expect(report[list]).toHaveLength(1);
    expect(report.message).toBe(message);
    expect((await journal(lane, "p1"))!.status).toBe(end);
    expect(await audits(lane)).toHaveLength(message === null ? 0 : 1);
  });

  test("a restored cart, a voided and an unconfirmed payment give all three sentences and one audit entry", async () => {
    const lane = await freshLane();
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("oil"), cashier);
    await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
    await journalled(lane, request("p1", "s1"), "captured", { ref: "T1" });
    await journalled(lane, request("p2", "s2", "mobile_money", 900), "unknown");
    const report = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), noWait);
    expect(report).toMatchObject({
      voided: [{ paymentId: "p1", amount: 2500 }],
      needsSupervisor: [{ paymentId: "p2", amount: 900, tender: "mobile_money" }],
      message:
        "The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again. 1 payment(s) could not be confirmed: call a supervisor.",
    });
    expect((await audits(lane)).map((e) => JSON.parse(e.detail_json))).toEqual([{ cart: cart.id, voided: 1, needsSupervisor: 1 }]);
  });

  test.each([
    {
      from: "start" as const,
      message:
        "The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again. GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.",
      taken: [{ kind: "cash", amount: 2000 }],
    },
    {
      from: "page" as const,
      message:
        "The sale in progress on the page that held the lane was restored here. 1 payment(s) taken on that page were voided: take payment again. GH₵20.00 cash and GH₵15.00 card (ref AB12) taken for this sale are not on record: enter them again at Pay, or give them back.",
      taken: [
        { kind: "cash", amount: 2000 },
        { kind: "card", amount: 1500, reference: "AB12" },
      ],
    },
    {
      from: "reload" as const,
      message:
        "The sale in progress was restored after the page was reloaded. 1 payment(s) taken before the reload were voided: take payment again. GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.",
      taken: [{ kind: "cash", amount: 2000 }],
    },
  ])("a sale left by the $from says where it was and the money it took that no payment records", async ({ from, message, taken }) => {
    const lane = await freshLane();
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("oil"), cashier);
    await lane.repo.checkpoint({ ...cart.snapshot("emp-sefi"), taken });
    await journalled(lane, request("p1", cart.id), "captured", { ref: "T1" });
    const report = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), { ...noWait, from });
    expect(report.message).toBe(message);
    expect(report.cart?.taken).toEqual(taken);
  });

  test("a payment a recovery voided on a sale that no page showed again is said by the next recovery, until a page shows the sale", async () => {
    const lane = await freshLane();
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("oil"), cashier);
    await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
    await journalled(lane, request("p1", cart.id), "captured", { ref: "T1" });
    const onLaneClock = { ...noWait, now: () => lane.clock.t };
    lane.clock.t += 1000;
    const taker = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), { ...onLaneClock, from: "page" });
    expect(taker.voided).toEqual([{ paymentId: "p1", amount: 2500 }]);

    // The lane stopped before the taker's page showed the sale: the restart says the payment voided, and voids nothing itself.
    lane.clock.t += 1000;
    const restart = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), onLaneClock);
    expect(restart).toMatchObject({
      voided: [],
      voidedUntold: ["p1"],
      message: "The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again.",
    });
    expect((await audits(lane)).map((e) => JSON.parse(e.detail_json))).toEqual([
      { cart: cart.id, voided: 1, needsSupervisor: 0 },
      { cart: cart.id, voided: 0, needsSupervisor: 0 },
    ]);

    // A page showed the sale and wrote its checkpoint again: the next restart only brings it back.
    lane.clock.t += 1000;
    await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
    const shown = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), onLaneClock);
    expect(shown).toMatchObject({ voidedUntold: [], message: "The sale in progress was restored after a restart." });
  });

  const killedAtClose = { write: () => Promise.reject(new Error("killed")) };
  test.each([
    { cut: "the lane stopped as the reversal was being recorded", stop: { audit: killedAtClose } },
    { cut: "the lane went to another page before recovery closed", stop: { stillHeld: () => false } },
  ])("$cut: the reversal is neither journalled nor told, and the next recovery voids the payment again, says it and audits it", async ({ stop }) => {
    const lane = await freshLane();
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("oil"), cashier);
    await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
    await journalled(lane, request("p1", cart.id), "captured", { ref: "T1" });
    const first = new ScriptedAdapter("reject");
    const cutShort = recoverLane(lane.repo, stop.audit ?? lane.audit, () => first, { ...noWait, ...(stop.stillHeld && { stillHeld: stop.stillHeld }) });
    if (stop.audit) await expect(cutShort).rejects.toThrow("killed");
    else expect(await cutShort).toEqual({ cart: null, voided: [], voidedUntold: [], notCharged: [], needsSupervisor: [], message: null });
    expect(first.calls).toContain("reverse");
    expect((await journal(lane, "p1"))!.status).toBe("captured");
    expect(await audits(lane)).toEqual([]);

    const next = await recoverLane(lane.repo, lane.audit, () => new ScriptedAdapter("reject"), noWait);
    expect(next.message).toBe("The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again.");
    expect(await journal(lane, "p1")).toEqual({ status: "reversed", detail_json: '{"recovery":true}' });
    expect((await audits(lane)).map((e) => JSON.parse(e.detail_json))).toEqual([{ cart: cart.id, voided: 1, needsSupervisor: 0 }]);
  });

  test("with the card switched off an open card payment needs a supervisor", async () => {
    const lane = await freshLane();
    await journalled(lane, request("p1", "s1"), "captured", { ref: "T1" });
    const report = await recoverLane(lane.repo, lane.audit, () => new SwitchedOffAdapter("Card terminal"), noWait);
    expect(report.needsSupervisor).toEqual([{ paymentId: "p1", amount: 2500, tender: "card" }]);
    expect(await journal(lane, "p1")).toEqual({ status: "unknown", detail_json: '{"recovery":true}' });
  });

  // A completed one-item cash sale, for tests that need a sale already recorded.
  async function sellWaterForCash(lane: Awaited<ReturnType<typeof freshLane>>) {
    const sold = lane.newCart();
    sold.addFromIntent(scanOf("water"), cashier);
    const cash = lane.newTender(sold);
    cash.addCash(500);
    await completeSale(sold, cash, lane.deps, lane.context(sold), { openDrawer: false });
    return sold;
  }

  test("completed sales and parked sales in the service's hands are left alone; a sale taken back is not", async () => {
    const lane = await freshLane();
    await lane.openTill();
    const sold = await sellWaterForCash(lane);
    await journalled(lane, request("p-sold", sold.id), "captured", { ref: "A" });
    for (const [saleId, status] of [["s-pending", "pending"], ["s-attention", "attention"], ["s-taken-back", "cancelled"]] as const) {
      await journalled(lane, request(`p-${saleId}`, saleId), "captured", { ref: "B" });
      await lane.db.batch([
        {
          sql: "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, attempts, next_check_at, expires_at, created_at, created_by) VALUES (?, ?, 'card', 2500, '{}', '{}', ?, 0, 0, 0, 0, 'emp-sefi')",
          params: [saleId, `parked-${saleId}`, status],
        },
      ]);
    }
    const adapter = new ScriptedAdapter("reject");
    const report = await recoverLane(lane.repo, lane.audit, () => adapter, noWait);
    expect(report.voided.map((v) => v.paymentId)).toEqual(["p-s-taken-back"]);
    expect(adapter.calls).toEqual(["reverse"]);
    expect((await journal(lane, "p-s-pending"))!.status).toBe("captured");
    expect((await journal(lane, "p-sold"))!.status).toBe("captured");
  });

  test("a checkpoint written late for a sale already parked or suspended is dropped, not restored", async () => {
    const lane = await freshLane();
    await lane.openTill();
    const parked = lane.newCart();
    parked.addFromIntent(scanOf("oil"), cashier);
    await lane.db.batch([
      {
        sql: "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, attempts, next_check_at, expires_at, created_at, created_by) VALUES (?, 'p-parked', 'card', 2500, '{}', '{}', 'pending', 0, 0, 0, 0, 'emp-sefi')",
        params: [parked.id],
      },
    ]);
    const suspended = lane.newCart();
    suspended.addFromIntent(scanOf("pie"), cashier);
    await lane.repo.saveSuspended(suspended.snapshot("emp-sefi"));

    // The lane does not wait for its checkpoint writes, so one can land after the park or the suspension removed it.
    for (const cart of [parked, suspended]) {
      await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
      const report = await recoverLane(lane.repo, lane.audit, lane.adapterFor, noWait);
      expect(report).toMatchObject({ cart: null, message: null });
      expect(await lane.repo.loadCheckpoint()).toBeNull();
    }
    expect(await audits(lane)).toEqual([]);
    expect((await lane.repo.loadSuspended()).map((c) => c.id)).toEqual([suspended.id]);
  });

  test("a sale completed as the lane stopped: each start until someone signs in says its receipt, total, tender and change; once said, no start does", async () => {
    const lane = await freshLane();
    await lane.openTill();
    // The sale on screen, checkpointed, then paid with GH₵20.00: the save leaves its checkpoint.
    const sold = lane.newCart();
    sold.addFromIntent(scanOf("pie"), cashier);
    await lane.repo.checkpoint(sold.snapshot("emp-sefi"));
    const cash = lane.newTender(sold);
    cash.addCash(2000);
    await completeSale(sold, cash, lane.deps, lane.context(sold), { openDrawer: false });
    const told = "The last sale was completed before the restart: receipt L01-20260131-000001, total GH₵12.00, paid by cash. Change to give: GH₵8.00.";

    // Stopped again before anyone signed in: the next start still has it to say.
    for (let start = 0; start < 2; start++) {
      const report = await recoverLane(lane.repo, lane.audit, lane.adapterFor, noWait);
      expect(report).toMatchObject({ cart: null, message: told });
    }
    const again = await composeLane(hosts[0]!);
    expect(again.controller.store.get().toast).toMatchObject({ tone: "warning", text: told });
    await expect.poll(() => again.repo.loadCheckpoint()).toBeNull();
    expect(await recoverLane(again.repo, again.audit, again.adapterFor, noWait)).toMatchObject({ cart: null, message: null });
    expect(await audits(again)).toEqual([]);
  });

  test("a payment left unresolved is not settled by selling its restored cart, so the next start still voids it", async () => {
    const lane = await freshLane();
    await lane.openTill();
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("rice5"), cashier);
    const paid = await lane.newTender(cart).payElectronic("card");
    expect(paid).toMatchObject({ ok: true, line: { status: "captured" } });
    await lane.repo.checkpoint(cart.snapshot("emp-sefi"));
    const paymentId = paid.ok ? paid.line.id : "";

    const stuck = new ScriptedAdapter("reject", { reverse: "failed" });
    const first = await recoverLane(lane.repo, lane.audit, () => stuck, noWait);
    expect(first.needsSupervisor).toEqual([{ paymentId, amount: 9500, tender: "card" }]);
    const restored = Cart.recall(first.cart!, { catalog: lane.catalog.catalog, market: lane.market }, cashier);
    expect(restored.activeLines.map((l) => l.productId)).toEqual(["rice5"]);
    const cash = lane.newTender(restored);
    expect(cash.addCash(9500)).toMatchObject({ ok: true });
    await completeSale(restored, cash, lane.deps, lane.context(restored), { openDrawer: false });

    // The customer paid in cash; the card charge that could not be voided is still the lane's to settle.
    expect((await journal(lane, paymentId))!.status).toBe("unknown");
    const second = await recoverLane(lane.repo, lane.audit, lane.adapterFor, noWait);
    expect(second.voided).toEqual([{ paymentId, amount: 9500 }]);
  });
});
