// The ports the screens use, on the lane as the boot composes it over a real host.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { DEMO_LANE_STAYS } from "../src/boot/ports/backOfficePort";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { composeLane, printerReady, scanOf, type Lane } from "./support/lane";

let host: RunningHost;
let printer: FakePrinter;
let lane: Lane;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  printer = await FakePrinter.start();
  lane = await composeLane(host, { printerPort: printer.port });
  await printerReady(lane);
});
afterAll(async () => {
  await printer.stop();
  await host.stop();
});

const storedConfig = () => host.call<Record<string, unknown>>("/api/hal/lane_config");

describe("back office", () => {
  test("till settings cannot be saved without a back-office user who may manage staff; the file stays as it was", async () => {
    await lane.services.auth.loginWithPin("101", "7639");
    const access = lane.parts.backOfficeAccess;
    const before = await storedConfig();
    expect(await access.tillSettings.save({ mode: "live", features: { evat: false, card: false, momo: false } })).toEqual({ ok: false, reason: "not signed in" });
    expect((await access.signIn("900:9175")) as object).toEqual({ ok: true, name: "Naru", canProducts: true, canStaff: false });
    expect(await access.tillSettings.save({ mode: "training", features: { evat: true, card: true, momo: true } })).toEqual({ ok: false, reason: "not signed in" });
    expect(await storedConfig()).toEqual(before);
    expect(lane.reloads()).toBe(0);
  });

  test("sign-in: a cashier has no rights, an administrator has both", async () => {
    const access = lane.parts.backOfficeAccess;
    expect(await access.signIn("101:7639")).toEqual({ ok: false, reason: "no_backoffice_rights" });
    expect(await access.signIn("101:0000")).toEqual({ ok: false, reason: "bad_credentials" });
    expect(await access.signIn("999:7294")).toEqual({ ok: true, name: "Bemi", canProducts: true, canStaff: true });
  });

  test("an administrator cannot turn this demo lane live, can switch it to training; the page reloads once the audit is written", async () => {
    const access = lane.parts.backOfficeAccess;
    await access.signIn("999:7294");
    const before = await storedConfig();
    for (const features of [{ evat: false, card: true, momo: false }, { evat: false, card: false, momo: false }]) {
      expect(access.tillSettings.liveBlockedBy(features)).toBe(DEMO_LANE_STAYS);
      expect(await access.tillSettings.save({ mode: "live", features })).toEqual({ ok: false, reason: DEMO_LANE_STAYS });
    }
    expect(await storedConfig()).toEqual(before);
    expect(await access.tillSettings.save({ mode: "training", features: { evat: false, card: true, momo: true } })).toEqual({ ok: true });
    expect(await storedConfig()).toMatchObject({ mode: "training", features: { evat: false, card: true, momo: true } });
    const audit = await lane.db.get<{ employee_id: string; detail_json: string }>("SELECT employee_id, detail_json FROM audit_log WHERE action = 'till.settings_changed'");
    expect(audit!.employee_id).toBe("emp-bemi");
    expect(JSON.parse(audit!.detail_json)).toMatchObject({ from: { mode: "demo" }, to: { mode: "training" } });
    await expect.poll(() => lane.reloads()).toBe(1);
  });

  test("the back-office user outlasts the cashier's lock, and is forgotten when the cashier signs out or another signs in", async () => {
    const access = lane.parts.backOfficeAccess;
    const { auth } = lane.services;
    await auth.loginWithPin("101", "7639");
    await access.signIn("999:7294");
    await auth.lock("manual");
    await auth.unlock({ pin: "7639" });
    expect(access.user().employeeId).toBe("emp-bemi");
    await auth.logout();
    expect(() => access.user()).toThrow("not signed in");
    await auth.loginWithPin("101", "7639");
    await access.signIn("999:7294");
    await auth.loginWithPin("102", "8537");
    expect(() => access.user()).toThrow("not signed in");
  });
});

describe("store profile", () => {
  test("a profile saved in the back office is on the sale context of a controller made before; the preview prints unsaved edits", async () => {
    const bo = lane.services.backOffice;
    const profile = (await bo.storeProfile())!;
    await expect(bo.saveStoreProfile({ ...profile, footer: "Nope" })).rejects.toThrow("not signed in");
    await bo.signIn("999:7294");
    lane.printed.length = 0;
    bo.previewDocument({ ...profile, name: "Palmbrook Preview", footer: "Unsaved footer" });
    expect(lane.printed[0]).toContain("Palmbrook Preview");
    expect(lane.printed[0]).toContain("PREVIEW-000001");
    expect(await bo.saveStoreProfile({ ...profile, footer: "Fresh bread daily" })).toEqual({ ok: true });
    const context = (lane.controller as unknown as { deps: { saleContext: { footerLines: string[] } } }).deps.saleContext;
    expect(context.footerLines[0]).toBe("Fresh bread daily");
    expect(lane.parts.saleContext.footerLines[0]).toBe("Fresh bread daily");
    bo.signOut();
  });
});

describe("refunds", () => {
  const cashier = makeActor("emp-sefi", {});

  async function cashSale() {
    const cart = lane.newCart();
    cart.addFromIntent(scanOf("water"), cashier);
    const tender = lane.newTender(cart);
    tender.addCash(tender.due);
    return completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
  }
  const whole = async (saleId: string) => {
    const receipt = await lane.services.refunds.load(saleId);
    return {
      saleId,
      lines: receipt!.lines.map((l) => ({ lineId: l.lineId, qtyMilli: 1000 })),
      restockingPct: 0,
      adjustment: 0,
      adjustmentReason: "",
      payout: "original" as const,
      reason: "Wrong item",
      restock: true,
    };
  };

  test("a wrong credential is refused whatever the till; a right one needs an open till; a cash refund prints, then opens the drawer", async () => {
    await lane.services.auth.loginWithPin("101", "7639");
    const till = await lane.openTill();
    const sold = await cashSale();
    const request = await whole(sold.records.sale.id);
    expect(await lane.services.refunds.execute(request, "900:0000")).toEqual({ ok: false, reason: "bad_credentials" });
    await lane.db.batch([{ sql: "UPDATE till_session SET status = 'closed' WHERE id = ?", params: [till] }]);
    expect(await lane.services.refunds.execute(request, "900:9175")).toEqual({ ok: false, reason: "no_open_shift" });
    // A closed till stays closed: the refund goes to the next one.
    await lane.openTill();

    printer.received.length = 0;
    const done = await lane.services.refunds.execute(request, "900:9175");
    expect(done).toMatchObject({ ok: true, cashOut: sold.total, payout: sold.total });
    // The drawer kick reaches the printer after the receipt's bytes; wait for both.
    const kickAfterReceipt = () => {
      const text = Buffer.from(printer.received).toString("latin1");
      return text.includes("REFUND") && text.lastIndexOf("\x1bp\x00") > text.indexOf("REFUND");
    };
    await expect.poll(kickAfterReceipt).toBe(true);

    lane.printed.length = 0;
    lane.services.refunds.documentLast();
    // Printed with the store's details as they now stand, once the page has asked the host.
    await expect.poll(() => lane.printed.length).toBe(1);
    expect(lane.printed[0]).toContain(done.ok ? done.receiptNo : "?");
  });
});
