// The lane controller over the real host: whole sales, unknown payments, approvals, the E-VAT
// block, suspended sales and voided payments.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openCatalog } from "../src/core/catalog/openCatalog";
import type { StartOutcome } from "../src/core/sale/paymentTypes";
import { ScriptedAdapter, approval } from "../src/core/sale/testing/scriptedAdapter";
import { DemoMobileMoneyGateway } from "../src/devices/demoMobileMoneyGateway";
import { escPosToText } from "../src/devices/escPosToText";
import { MobileMoneyAdapter } from "../src/devices/mobileMoneyAdapter";
import { SimulatedScale } from "../src/devices/simulatedScale";
import type { LaneController } from "../src/lane/laneController";
import { DEMO_BADGES } from "../src/core/seed/demoData";
import { AuthService } from "../src/core/staff/authService";
import { DEMO_BADGE_TEXT } from "../src/core/staff/badgeApproval";
import { fromHex } from "../src/core/staff/hashing";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { composeLane, printerReady, type Lane } from "./support/lane";
import { laneController, until } from "./support/laneController";

const SUPERVISOR = "900:9175";
const SUPERVISOR_BADGE = "04E83F51";
const OWN_PIN = "101:7639";
const OTHER_CASHIER = "102:8537";
const OWN_BADGE = "04C7E1F9";
const OTHER_CASHIER_BADGE = "0492B6DA";
const HOUR = 3_600_000;

const momo = new DemoMobileMoneyGateway();
let host: RunningHost;
let printer: FakePrinter;
let lane: Lane;
let till: string;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  printer = await FakePrinter.start();
  // A MoMo gateway of the test's own, so that a test can make the customer's phone stay silent.
  lane = await composeLane(host, {
    printerPort: printer.port,
    adapters: { mobile_money: new MobileMoneyAdapter("MoMo", momo, { pollMs: 700 }) },
  });
  till = await lane.openTill();
  await printerReady(lane);
});
afterAll(async () => {
  await lane.link?.close();
  await printer.stop();
  await host.stop();
});

/** The scanned form of a demo product's barcode. */
async function ean(productId: string): Promise<string> {
  const row = await lane.db.get<{ code: string }>("SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", [productId]);
  return row!.code.replace(/^0/, "");
}

const state = (ctl: LaneController) => ctl.store.get();
const overlay = (ctl: LaneController) => ctl.store.get().overlay;
const checkpointRows = async () => (await lane.db.all("SELECT cart_id FROM cart_checkpoint")).length;
const checkpointedCart = async () => (await lane.db.get<{ cart_id: string }>("SELECT cart_id FROM cart_checkpoint"))?.cart_id;

/** A mobile-money payment the customer's phone never answers. */
async function silentMomo(ctl: LaneController): Promise<void> {
  momo.mode = "silent";
  try {
    await ctl.payMomo();
  } finally {
    momo.mode = "approve";
  }
}

/** A sale of cooking oil whose card payment the terminal never answered. */
async function unknownCardPayment(): Promise<LaneController> {
  const { ctl } = await laneController(lane, { tillSessionId: till });
  await ctl.scan(await ean("oil"));
  await ctl.openTender();
  lane.card.mode = "silent";
  try {
    await ctl.payCard();
  } finally {
    lane.card.mode = "approve";
  }
  return ctl;
}

describe("a whole cash sale", () => {
  test("scan, multiplier, weighed item, age check, discount approved by a supervisor, quick cash, receipt, checkpoint kept until the next sale", async () => {
    const scale = new SimulatedScale();
    scale.set(1250, false);
    const { ctl, cfd } = await laneController(lane, { tillSessionId: till, scale });

    await ctl.scan(await ean("pie"));
    expect(state(ctl).lines.map((l) => [l.name, l.qtyText])).toEqual([["Meat Pie", "1 × GH₵12.00"]]);
    await until(async () => (await checkpointRows()) === 1);

    ctl.key("3");
    ctl.multiply();
    expect(state(ctl).multiplier).toBe(3);
    await ctl.scan(await ean("water"));
    expect(state(ctl).lines[1]).toMatchObject({ name: "Water 1.5L", qtyText: "3 × GH₵5.00", amountText: "GH₵15.00" });
    expect(state(ctl).multiplier).toBeNull();

    // Bananas by their PLU go to the scale.
    for (const k of "4011") ctl.key(k);
    await ctl.enter();
    expect(state(ctl).lines[2]).toMatchObject({ name: "Bananas", qtyText: "1.250 kg × GH₵12.00/kg", amountText: "GH₵15.00" });
    expect(overlay(ctl).kind).toBe("none");

    await ctl.scan(await ean("beer"));
    expect(overlay(ctl)).toEqual({ kind: "age", need: 18, items: ["Lager 625ml"] });
    ctl.ageConfirmDob("2010-02-01");
    expect(overlay(ctl)).toMatchObject({ kind: "age", error: "Customer is under age. Remove the item." });
    ctl.ageConfirmDob("2000-02-30");
    expect(overlay(ctl)).toMatchObject({ kind: "age", error: "Enter a valid date of birth" });
    ctl.ageConfirmDob("2000-01-31");
    expect(overlay(ctl).kind).toBe("none");
    expect(state(ctl).lines[3]).toMatchObject({ ageRestricted: true, ageVerified: true });

    // 10% off the selected pie: the cashier may not, nor approve it alone.
    ctl.selectLine(state(ctl).lines[0]!.id);
    for (const k of "10") ctl.key(k);
    ctl.discountSelected();
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Discount 10%", detail: "Manual discount" });
    await ctl.approve("nobody");
    expect(overlay(ctl)).toMatchObject({ error: "Supervisor code:PIN or badge not recognised" });
    await ctl.approve(OWN_PIN);
    expect(overlay(ctl)).toMatchObject({ error: "You cannot approve your own request." });
    await ctl.approve(SUPERVISOR);
    expect(overlay(ctl).kind).toBe("none");
    expect(state(ctl).lines[0]!.discounts).toEqual([{ label: "Discount", amountText: "−GH₵1.20" }]);
    expect(ctl.cart.allLines[0]!.manualDiscount).toMatchObject({ by: "emp-sefi", approvedBy: "emp-naru" });

    // Pie 10.80, water 15.00, bananas 15.00, beer 15.00.
    expect(state(ctl).totalText).toBe("GH₵55.80");
    await ctl.enter();
    expect(overlay(ctl).kind).toBe("tender");
    const exact = state(ctl).quickCash[0]!;
    expect(exact).toEqual({ label: "Exact GH₵55.80", minor: 5580 });
    printer.received.length = 0;
    await ctl.payCash(exact.minor);

    expect(overlay(ctl)).toMatchObject({ kind: "done", totalText: "GH₵55.80", changeText: "GH₵0.00", fiscal: "stamped", printed: true });
    expect(state(ctl).locked).toBe(true);
    expect(cfd.at(-1)).toMatchObject({ mode: "thanks", changeText: "GH₵0.00", receiptChoice: true });
    await printer.waitFor(200);
    const receipt = escPosToText(Uint8Array.from(printer.received));
    expect(receipt).toContain("Meat Pie");
    expect(receipt).toContain("55.80");
    expect(ctl.lastReceiptModel?.receiptNo).toBe((overlay(ctl) as { receiptNo: string }).receiptNo);
    expect(await checkpointedCart()).toBe(ctl.cart.id);
    const sale = await lane.db.get<{ total: number; status: string }>("SELECT total, status FROM sale WHERE id = ?", [ctl.cart.id]);
    expect(sale).toEqual({ total: 5580, status: "completed" });

    // A scan on the done step starts the next sale with that item.
    const done = ctl.cart.id;
    await ctl.scan(await ean("cola"));
    expect(ctl.cart.id).not.toBe(done);
    expect(state(ctl).lines.map((l) => l.name)).toEqual(["Cola 500ml"]);
    await until(async () => (await checkpointedCart()) === ctl.cart.id);
    ctl.voidSelected();
    expect(state(ctl).saleActive).toBe(false);
    await until(async () => (await checkpointRows()) === 0);
  });

  // A stop while "Sale complete" shows has the next sign-in told of the sale from its checkpoint.
  test.each([
    { leftBy: "Next customer", leave: (ctl: LaneController) => ctl.newSale(), kept: false },
    { leftBy: "the cashier signing out", leave: (ctl: LaneController) => ctl.letGo(), kept: false },
    { leftBy: "the lane going to another page", leave: (ctl: LaneController) => ctl.stopSelling(false), kept: true },
  ])("a completed sale stays in the checkpoint until left by $leftBy: kept $kept", async ({ leave, kept }) => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("pie"));
    await until(async () => (await checkpointedCart()) === ctl.cart.id);
    await ctl.enter();
    await ctl.payCash(state(ctl).quickCash[0]!.minor);
    expect(overlay(ctl).kind).toBe("done");
    const sold = ctl.cart.id;
    await leave(ctl);
    await ctl.stopSelling(false);
    expect(await checkpointedCart()).toBe(kept ? sold : undefined);
  });

  test("a scale that was not cleared: the step shows why, and Retry weighs again recording the product as a PLU", async () => {
    const scale = new SimulatedScale();
    scale.set(700, false);
    const { ctl } = await laneController(lane, { tillSessionId: till, scale });
    await ctl.pickLookup("onion");
    await ctl.pickLookup("onion");
    expect(overlay(ctl)).toMatchObject({ kind: "weigh", name: "Red Onions", error: "Clear the scale, then place the item again." });
    scale.set(0, false);
    scale.set(900, false);
    await ctl.retryWeigh();
    expect(overlay(ctl).kind).toBe("none");
    expect(ctl.cart.allLines.map((l) => [l.entry, l.scannedCode, l.weightG])).toEqual([
      ["scale", "onion", 700],
      ["plu", "onion", 900],
    ]);
  });

  test("a cart handed back by start-up recovery is the sale on screen", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    const cart = lane.newCart();
    cart.addFromIntent({ kind: "item", productId: "bread", code: "bread", entry: "scan", qtyMilli: 2000 }, { employeeId: "emp-sefi", permissions: {} });
    ctl.restoreCart(cart.snapshot("emp-sefi"), "Sale restored");
    expect(ctl.cart.id).toBe(cart.id);
    expect(state(ctl)).toMatchObject({ overlay: { kind: "none" }, toast: { tone: "warning", text: "Sale restored" }, totalText: "GH₵20.00" });
    await until(async () => (await lane.db.get<{ cart_id: string }>("SELECT cart_id FROM cart_checkpoint"))?.cart_id === cart.id);
  });

  test("a weight that arrives after Cancel is dropped", async () => {
    const scale = new SimulatedScale();
    scale.set(800, false);
    const { ctl } = await laneController(lane, { tillSessionId: till, scale });
    const weighing = ctl.pickLookup("tomato");
    expect(overlay(ctl)).toMatchObject({ kind: "weigh", name: "Tomatoes", liveText: "0.800 kg", priceText: "GH₵20.00 per kg" });
    ctl.cancelWeigh();
    await weighing;
    expect(overlay(ctl).kind).toBe("none");
    expect(state(ctl).lines).toEqual([]);
  });
});

describe("the entry buffer and the cash amount", () => {
  test.each([
    { name: "21 digits keep the first 20", keys: [..."123456789012345678901"], entry: "12345678901234567890" },
    { name: "00 on 19 digits adds one zero", keys: [..."1234567890123456789", "00"], entry: "12345678901234567890" },
    { name: "Backspace and Clear", keys: ["1", "2", "Backspace", "3", "Clear", "4"], entry: "4" },
  ])("entry: $name", async ({ keys, entry }) => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    for (const k of keys) ctl.key(k);
    expect(state(ctl).entry).toBe(entry);
  });

  test.each([
    { keys: ["0", "0"], entered: "0" },
    { keys: ["0", "5"], entered: "5" },
    { keys: ["00", "5"], entered: "5" },
    { keys: [..."12345678"], entered: "1234567" },
    { keys: ["1", "00", "00", "00", "00"], entered: "1000000" },
  ])("cash amount typed as $keys is $entered", async ({ keys, entered }) => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    ctl.openCashEntry();
    for (const k of keys) ctl.key(k);
    expect(overlay(ctl)).toEqual({ kind: "cash", entered });
  });

  test("the multiplier takes 1 to 99 and is spent by the next code, found or not", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    for (const typed of ["0", "100", ""]) {
      for (const k of typed) ctl.key(k);
      ctl.multiply();
      expect(state(ctl).toast?.text).toBe("Type a quantity (1–99), then press ×");
      expect(state(ctl).multiplier).toBeNull();
      ctl.key("Clear");
    }
    ctl.key("1");
    ctl.key("2");
    ctl.multiply();
    expect(state(ctl)).toMatchObject({ multiplier: 12, entry: "" });
    await ctl.scan("9999999999994");
    expect(state(ctl).toast?.text).toBe("Item not found (09999999999994). Use Lookup or call a supervisor.");
    expect(state(ctl).multiplier).toBeNull();
    await ctl.enter();
    expect(overlay(ctl).kind).toBe("none");
  });

  test("the checkpoint follows lines, voids and totals, not selections or age checks", async () => {
    const written: Array<number | null> = [];
    const { ctl } = await laneController(lane, {
      tillSessionId: till,
      deps: { checkpoint: (snapshot) => (written.push(snapshot?.lines.length ?? null), lane.repo.checkpoint(snapshot)) },
    });
    await ctl.scan(await ean("beer"));
    ctl.ageConfirmVisual();
    await ctl.scan(await ean("cola"));
    ctl.selectLine(state(ctl).lines[0]!.id);
    ctl.voidSelected();
    ctl.voidSelected();
    // Written in order, after the publish, one at a time.
    await until(() => written.length === 4);
    expect(written).toEqual([1, 2, 2, null]);
    await until(async () => (await checkpointRows()) === 0);
  });
});

describe("keys on “Sale complete”", () => {
  /** A controller showing "Sale complete" for a meat pie paid exact, the sale in the checkpoint. */
  async function saleComplete(): Promise<LaneController> {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("pie"));
    await ctl.openTender();
    await ctl.payCash(state(ctl).quickCash[0]!.minor);
    expect(overlay(ctl).kind).toBe("done");
    const completed = ctl.cart.id;
    await until(async () => (await checkpointedCart()) === completed);
    return ctl;
  }

  test.each([
    {
      name: "3, × and a scan ring 3",
      act: async (ctl: LaneController, cola: string) => {
        ctl.key("3");
        ctl.multiply();
        await ctl.scan(cola);
      },
      after: { lines: [["Cola 500ml", "3 × GH₵9.00"]], entry: "", toast: undefined },
    },
    {
      name: "a code typed and Enter ring it",
      act: async (ctl: LaneController, cola: string) => {
        for (const k of cola) ctl.key(k);
        await ctl.enter();
      },
      after: { lines: [["Cola 500ml", "1 × GH₵9.00"]], entry: "", toast: undefined },
    },
    { name: "00 is the entry's", act: (ctl: LaneController) => ctl.key("00"), after: { lines: [], entry: "00", toast: undefined } },
    { name: "× alone asks for a quantity", act: (ctl: LaneController) => ctl.multiply(), after: { lines: [], entry: "", toast: "Type a quantity (1–99), then press ×" } },
  ])("$name in the next sale", async ({ act, after }) => {
    const ctl = await saleComplete();
    const completed = ctl.cart.id;
    await act(ctl, await ean("cola"));
    expect(ctl.cart.id).not.toBe(completed);
    expect(overlay(ctl).kind).toBe("none");
    const s = state(ctl);
    expect({ lines: s.lines.map((l) => [l.name, l.qtyText]), entry: s.entry, toast: s.toast?.text }).toEqual(after);
  });

  test("Enter alone, Backspace and Clear leave it for “Next customer”", async () => {
    const ctl = await saleComplete();
    const done = overlay(ctl);
    await ctl.enter();
    ctl.key("Backspace");
    ctl.key("Clear");
    expect(overlay(ctl)).toBe(done);
    ctl.newSale();
    expect(overlay(ctl).kind).toBe("none");
  });

  test("keys that turn out to be a badge's first bring the completed sale back, into the checkpoint too; a digit tapped after them keeps the next sale", async () => {
    const ctl = await saleComplete();
    const done = overlay(ctl);
    const completed = ctl.cart.id;
    const takeBack = ctl.typeKeys([...OWN_BADGE.slice(0, 2)]);
    expect({ overlay: overlay(ctl).kind, entry: state(ctl).entry }).toEqual({ overlay: "none", entry: "04" });
    await until(async () => (await checkpointRows()) === 0);
    takeBack();
    expect({ overlay: overlay(ctl), cart: ctl.cart.id, lines: state(ctl).lines.length, entry: state(ctl).entry }).toEqual({ overlay: done, cart: completed, lines: 1, entry: "" });
    await until(async () => (await checkpointedCart()) === completed);
    await ctl.scan(OWN_BADGE);
    expect(overlay(ctl)).toBe(done);
    expect(state(ctl).toast?.text).toBe("A badge was read: nothing was added.");

    const beforeATap = ctl.typeKeys(["6"]);
    ctl.key("7");
    beforeATap();
    expect({ overlay: overlay(ctl).kind, entry: state(ctl).entry, lines: state(ctl).lines.length }).toEqual({ overlay: "none", entry: "7", lines: 0 });
    expect(ctl.cart.id).not.toBe(completed);
  });
});

describe("line operations and age checks", () => {
  test("refusing the age check voids what the cashier may and asks a supervisor for the rest", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("beer"));
    ctl.ageConfirmDob("not a date");
    expect(overlay(ctl)).toMatchObject({ kind: "age", error: "Enter a valid date of birth" });
    await ctl.scan(await ean("wine"));
    expect(state(ctl).toast?.text).toBe("Finish the open step before scanning");
    // The lookup key works over the age step.
    ctl.openLookup();
    await ctl.pickLookup("wine");
    expect(overlay(ctl)).toEqual({ kind: "age", need: 18, items: ["Lager 625ml", "Red Wine 750ml"] });

    ctl.ageRefuse();
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Remove age-restricted items", detail: "2 item(s)" });
    expect(state(ctl).lines.map((l) => l.voided)).toEqual([true, false]);
    await ctl.approve(SUPERVISOR);
    expect(overlay(ctl).kind).toBe("none");
    expect(ctl.cart.allLines[1]).toMatchObject({ voided: true, voidApprovedBy: "emp-naru" });
    expect(state(ctl).saleActive).toBe(false);
  });

  test("a credential given for one request does not approve another opened while it was checked", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("pie"));
    for (const k of "10") ctl.key(k);
    ctl.discountSelected();
    const checking = ctl.approve(SUPERVISOR);
    ctl.cancelApproval();
    ctl.key("0");
    ctl.overridePrice();
    await checking;
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Change price", detail: "New price GH₵0.00" });
    expect(state(ctl).lines[0]).toMatchObject({ amountText: "GH₵12.00", overridden: false, discounts: [] });
  });

  test("quantity, price and discount: their prompts, their limits and the approval that lifts them", async () => {
    const scale = new SimulatedScale();
    scale.set(600, false);
    const { ctl } = await laneController(lane, { tillSessionId: till, scale });
    await ctl.pickLookup("banana");
    ctl.key("2");
    ctl.setQuantity();
    expect(state(ctl).toast?.text).toBe("Weighed items: void and weigh again.");

    await ctl.scan(await ean("pie"));
    ctl.setQuantity();
    expect(state(ctl).toast?.text).toBe("Type the new quantity, then press Qty");
    for (const k of "10000") ctl.key(k);
    ctl.setQuantity();
    expect(state(ctl).toast?.text).toBe("Type a quantity up to 9,999, then press Qty");
    ctl.key("Clear");
    ctl.key("3");
    ctl.setQuantity();
    expect(state(ctl).lines[1]!.qtyText).toBe("3 × GH₵12.00");
    ctl.key("1");
    ctl.setQuantity();
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Reduce quantity", detail: "New quantity 1" });
    ctl.cancelApproval();

    for (const k of "150") ctl.key(k);
    ctl.discountSelected();
    expect(state(ctl).toast?.text).toBe("Type a % (1–100), then press Disc %");
    ctl.key("Clear");
    ctl.overridePrice();
    expect(state(ctl).toast?.text).toBe("Type the new price, then press Price");
    for (const k of "6031000137117") ctl.key(k);
    ctl.overridePrice();
    expect(state(ctl).toast?.text).toBe("Type a price up to GH₵1,000,000.00, then press Price");
    ctl.key("Clear");
    ctl.key("0");
    ctl.overridePrice();
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Change price", detail: "New price GH₵0.00" });
    await ctl.approve(SUPERVISOR);
    expect(state(ctl).lines[1]).toMatchObject({ amountText: "GH₵0.00", overridden: true });
    expect(state(ctl).totalText).toBe("GH₵7.20");
  });
});

describe("a staff badge at the selling screen", () => {
  test("sells nothing, even where a product holds its UID as a code, and leaves a completed sale on screen; scans around it land in the order read", async () => {
    const held = "INSERT INTO product_code (code, product_id, kind, pack_qty_milli, version, deleted) VALUES (?, 'oil', 'internal', 1000, 1, 0)";
    await lane.db.batch([{ sql: held, params: [SUPERVISOR_BADGE] }]);
    try {
      // The lane's catalogue as it reads once the badge is stored as a code of cooking oil.
      const stored = await openCatalog(lane.db, lane.cfg.storeId);
      const { ctl } = await laneController(lane, { tillSessionId: till, deps: { catalog: stored.catalog, codes: stored.codes } });
      const name = (id: string) => stored.catalog.product(id)!.name;
      // Read one after another, as a reader types them, without waiting for the lane.
      const bursts = [await ean("pie"), SUPERVISOR_BADGE, await ean("rice5"), OWN_BADGE.toLowerCase()];
      await Promise.all(bursts.map((burst) => ctl.scan(burst)));
      expect(state(ctl).lines.map((l) => l.name)).toEqual([name("pie"), name("rice5")]);
      expect(state(ctl).toast).toMatchObject({ tone: "warning", text: "A badge was read: nothing was added." });

      await ctl.openTender();
      await ctl.payCash(ctl.cart.totals().total);
      expect(overlay(ctl).kind).toBe("done");
      await ctl.scan(SUPERVISOR_BADGE);
      expect(overlay(ctl).kind).toBe("done");
      expect(state(ctl).lines).toHaveLength(2);
    } finally {
      await lane.db.batch([{ sql: "DELETE FROM product_code WHERE code = ?", params: [SUPERVISOR_BADGE] }]);
    }
  });
});

describe("scans over a step", () => {
  test("a burst on an approval signs nothing off: a scan and a badge that may not approve are told in the step, each in place of the last answer, a supervisor's badge fills the step; on the cash step a scan enters nothing", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("pie"));
    for (const k of "10") ctl.key(k);
    ctl.discountSelected();
    const asked = { kind: "approval", title: "Discount 10%", detail: "Manual discount" };
    await ctl.approve("555:0000");
    expect(overlay(ctl)).toEqual({ ...asked, error: "Supervisor code:PIN or badge not recognised" });
    const signIns = () => lane.db.all("SELECT action FROM audit_log WHERE action LIKE 'auth.%'");
    await lane.audit.idle();
    const before = await signIns();
    for (const [code, said] of [
      [await ean("oil"), "A scan was read: tap a supervisor's badge or type code:PIN."],
      [OTHER_CASHIER_BADGE, "A cashier's badge was read (Orvi): a cashier cannot approve this."],
      [OWN_BADGE, "Your own badge was read: you cannot approve your own request."],
    ] as const) {
      const toast = state(ctl).toast;
      await ctl.scan(code);
      expect(overlay(ctl)).toEqual({ ...asked, error: said });
      // Said once, in the step: no toast says it again.
      expect(state(ctl).toast).toBe(toast);
    }
    await ctl.scan(SUPERVISOR_BADGE);
    expect(overlay(ctl)).toEqual({ ...asked, badge: { uid: SUPERVISOR_BADGE, who: "Badge of Naru (supervisor)" } });
    expect(state(ctl).toast?.text).toBe("A badge was read into Supervisor approval: press Approve.");
    expect(state(ctl).lines[0]!.discounts).toHaveLength(0);
    // Read, not tried: nobody signed in, nothing counted or audited.
    await lane.audit.idle();
    expect(await signIns()).toEqual(before);
    await ctl.approve(SUPERVISOR_BADGE);
    expect(overlay(ctl).kind).toBe("none");
    expect(ctl.cart.allLines).toHaveLength(1);
    expect(ctl.cart.allLines[0]!.manualDiscount).toMatchObject({ approvedBy: "emp-naru" });

    await ctl.openTender();
    ctl.openCashEntry();
    ctl.key("5");
    await ctl.scan(await ean("oil"));
    expect(overlay(ctl)).toEqual({ kind: "cash", entered: "5" });
    expect(state(ctl).toast).toMatchObject({ tone: "warning", text: "A scan was read: finish the payment first." });
    expect(ctl.cart.allLines).toHaveLength(1);
  });
});

describe("a reader's burst on the payment steps", () => {
  test("keys that turn out to be a burst's are taken back out of the entry, where digits tapped after them stay, and out of the cash amount only while nothing else changed it", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    ctl.key("1");
    const fromEntry = ctl.typeKeys([..."603"]);
    expect(state(ctl).entry).toBe("1603");
    fromEntry();
    expect(state(ctl).entry).toBe("1");
    const beforeATap = ctl.typeKeys([..."603"]);
    ctl.key("7");
    beforeATap();
    expect(state(ctl).entry).toBe("17");
    ctl.key("Backspace");
    const beforeAnErase = ctl.typeKeys([..."60"]);
    ctl.key("Backspace");
    beforeAnErase();
    expect(state(ctl).entry).toBe("16");
    ctl.key("Clear");
    await ctl.scan(await ean("oil"));
    await ctl.openTender();
    ctl.openCashEntry();
    ctl.key("5");
    // Past the amount's seven digits the keys changed less than they were: the amount is as it was all the same.
    const fromCash = ctl.typeKeys([..."60310000"]);
    expect(overlay(ctl)).toEqual({ kind: "cash", entered: "5603100" });
    fromCash();
    expect(overlay(ctl)).toEqual({ kind: "cash", entered: "5" });
    const typedOn = ctl.typeKeys(["7"]);
    ctl.key("8");
    typedOn();
    expect(overlay(ctl)).toEqual({ kind: "cash", entered: "578" });
  });

  test("on every payment step, a card payment in flight included, a scan or a badge enters nothing and says what was read", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { paymentTimeouts: { cardMs: 20_000 } } });
    const oil = await ean("oil");
    await ctl.scan(oil);
    const readOn = async (kind: string) => {
      for (const [code, said] of [
        [oil, "A scan was read: finish the payment first."],
        [SUPERVISOR_BADGE, "A badge was read: finish the payment first."],
      ] as const) {
        const before = state(ctl).toast?.id ?? 0;
        const shown = overlay(ctl);
        await ctl.scan(code);
        // A card payment's step goes on saying how the terminal gets on meanwhile.
        expect(overlay(ctl)).toEqual(kind === "card" ? { kind, message: expect.any(String) } : shown);
        expect(shown.kind).toBe(kind);
        expect(state(ctl).toast).toMatchObject({ tone: "warning", text: said });
        expect(state(ctl).toast!.id).toBeGreaterThan(before);
        expect(ctl.cart.allLines).toHaveLength(1);
      }
    };
    for (const [kind, open] of [
      ["tender", () => ctl.openTender()],
      ["cash", () => ctl.openCashEntry()],
      ["momo", () => ctl.openMomo()],
      ["external", () => ctl.openExternal("card")],
    ] as const) {
      await open();
      await readOn(kind);
      await ctl.openTender();
    }
    expect(state(ctl).tenders).toEqual([]);
    const paying = ctl.payCard();
    await readOn("card");
    await paying;
    expect(overlay(ctl)).toMatchObject({ kind: "done", totalText: "GH₵32.00" });
    expect(state(ctl).tenders.map((t) => [t.label, t.status])).toEqual([["Card", "captured"]]);
  });
});

describe("card and cash results", () => {
  test("declined, then partly approved; cash completes the sale and kicks the drawer", async () => {
    // The demo terminal answers after about 2.3 s.
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { paymentTimeouts: { cardMs: 20_000 } } });
    await ctl.scan(await ean("rice5"));
    await ctl.openTender();
    lane.card.mode = "decline";
    try {
      await ctl.payCard();
      expect(state(ctl).toast?.text).toBe("Payment declined. Ask for another payment method.");
      expect(overlay(ctl).kind).toBe("tender");
      lane.card.mode = "partial";
      await ctl.payCard();
    } finally {
      lane.card.mode = "approve";
    }
    expect(state(ctl).toast?.text).toBe("Only GH₵50.00 approved. Collect GH₵45.00 another way.");
    expect(state(ctl)).toMatchObject({ dueMinor: 4500, overlay: { kind: "tender" } });

    await ctl.payCash(4500 + 50001);
    expect(state(ctl).toast?.text).toBe("Change would exceed the drawer limit.");
    expect(overlay(ctl).kind).toBe("tender");
    ctl.openCashEntry();
    await ctl.enter();
    expect(overlay(ctl)).toEqual({ kind: "cash", entered: "" });

    printer.received.length = 0;
    for (const k of "5000") ctl.key(k);
    await ctl.enter();
    expect(overlay(ctl)).toMatchObject({ kind: "done", changeText: "GH₵5.00", changeMinor: 500, printed: true });
    const bytes = printer.received.join(",");
    expect(bytes).toContain([0x1b, 0x70, 0x00].join(","));
  });

  test("a receipt the printer could not print: Reprint keeps trying and clears the error once it prints", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("chips"));
    await ctl.openTender();
    printer.answers = { 1: 0x12, 2: 0x12, 4: 0x72 };
    try {
      await ctl.payCash(600);
      expect(overlay(ctl)).toMatchObject({ kind: "done", printed: false, printError: "Printer out of paper" });
      await ctl.reprint();
      expect(overlay(ctl)).toMatchObject({ printed: false, printError: "Printer still not ready" });
    } finally {
      printer.answers = { 1: 0x12, 2: 0x12, 4: 0x12 };
    }
    await ctl.reprint();
    expect(overlay(ctl)).toMatchObject({ printed: true });
    expect(overlay(ctl)).not.toHaveProperty("printError");
  });
});

describe("one payment step at a time", () => {
  test("Pay pressed twice takes one payment and keeps the done step", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("chips"));
    await ctl.openTender();
    const exact = state(ctl).quickCash[0]!.minor;
    await Promise.all([ctl.payCash(exact), ctl.payCash(exact)]);
    expect(overlay(ctl).kind).toBe("done");
    await ctl.payCash(exact);
    expect(overlay(ctl).kind).toBe("done");
    expect(state(ctl).tenders).toHaveLength(1);
  });

  test("while a card payment runs, another Pay keeps its step and the sale completes once", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { paymentTimeouts: { cardMs: 20_000 } } });
    await ctl.scan(await ean("oil"));
    await ctl.openTender();
    const paying = ctl.payCard();
    await ctl.payCard();
    await ctl.payCash(state(ctl).dueMinor);
    expect(overlay(ctl).kind).toBe("card");
    expect(state(ctl).toast?.text).toBe("Wait for the payment in progress to finish");
    await paying;
    expect(overlay(ctl)).toMatchObject({ kind: "done", totalText: "GH₵32.00" });
    expect(state(ctl).tenders.map((t) => [t.label, t.status])).toEqual([["Card", "captured"]]);
  });

  test("Lookup and Pay keys leave the mobile-money waiting step on screen", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("sugar"));
    await ctl.openTender();
    ctl.openMomo();
    ctl.setMomoDetails("MTN", "020 000 0000");
    const paying = silentMomo(ctl);
    ctl.openLookup();
    await ctl.openTender();
    expect(overlay(ctl)).toMatchObject({ kind: "momo", step: "waiting" });
    await paying;
    expect(overlay(ctl).kind).toBe("unknown_payment");
  });

  test("Void during the completion changes nothing; cash pressed during a void is not taken", async () => {
    const { ctl, auth } = await laneController(lane, { tillSessionId: till, deps: { paymentTimeouts: { cardMs: 20_000 } } });
    const supervisor = (await auth.verifySupervisor(SUPERVISOR))!;
    await ctl.scan(await ean("chips"));
    await ctl.openTender();
    const finishing = ctl.payCash(state(ctl).dueMinor);
    await ctl.voidPayments(supervisor);
    await finishing;
    expect(overlay(ctl).kind).toBe("done");
    expect(state(ctl).tenders.map((t) => t.status)).toEqual(["captured"]);

    ctl.newSale();
    await ctl.scan(await ean("rice5"));
    await ctl.openTender();
    await ctl.payCard("card", 2000);
    const voiding = ctl.voidPayments(supervisor);
    await ctl.payCash(state(ctl).dueMinor);
    expect(state(ctl).toast?.text).toBe("Wait for the payment in progress to finish");
    await voiding;
    expect(state(ctl).toast?.text).toBe("Payments voided.");
    expect(ctl.tender).toBeNull();
    expect(state(ctl).locked).toBe(false);
  });
});

describe("payments whose result is unknown", () => {
  test("silent mobile money: the unknown step, parking it serves the next customer, the banner counts it", async () => {
    const { ctl, cfd } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("rice5"));
    await ctl.openTender();
    ctl.openMomo();
    ctl.setMomoDetails("MTN", "020 000 0000 99");
    expect(overlay(ctl)).toMatchObject({ step: "details", msisdn: "020000000099" });
    await ctl.payMomo();
    expect(overlay(ctl)).toMatchObject({ step: "details", error: "Enter a 10-digit number, e.g. 020 000 0000" });
    ctl.setMomoDetails("MTN", "020 000 0000");
    await silentMomo(ctl);
    expect(overlay(ctl)).toMatchObject({ kind: "unknown_payment", canPark: true });
    expect(cfd.map((c) => c.cardPrompt).filter(Boolean)).toEqual(["Sending request to MTN…", "Approve the payment on your phone"]);

    const parked = ctl.cart.id;
    await ctl.parkPending();
    expect(ctl.cart.id).not.toBe(parked);
    expect(overlay(ctl).kind).toBe("none");
    expect(state(ctl).toast?.text).toBe("Sale parked: GH₵95.00 MoMo payment is being checked in the background");
    const row = await lane.db.get<{ status: string }>("SELECT status FROM pending_confirmation WHERE sale_id = ?", [parked]);
    expect(row?.status).toBe("pending");

    const open = (await lane.pending.list()).filter((v) => v.status !== "confirmed" && v.status !== "cancelled");
    ctl.setPendingCount(open.length);
    expect(state(ctl).banner).toEqual({ tone: "info", text: "1 sale waiting for payment confirmation", action: "pending" });
  });

  test("Park pressed twice parks the sale once and serves the next customer", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("sugar"));
    await ctl.openTender();
    ctl.openMomo();
    ctl.setMomoDetails("MTN", "020 000 0000");
    await silentMomo(ctl);
    const parked = ctl.cart.id;
    await Promise.all([ctl.parkPending(), ctl.parkPending()]);
    expect(overlay(ctl).kind).toBe("none");
    expect(ctl.cart.id).not.toBe(parked);
    expect(await lane.db.all("SELECT status FROM pending_confirmation WHERE sale_id = ?", [parked])).toEqual([{ status: "pending" }]);
  });

  test("on a live lane, a demo badge read after a refused code:PIN is told in the approval in its place", async () => {
    // The live lane's reading of badges: the demo staff's badges, whose numbers are public, approve nothing.
    const live = new AuthService(lane.db, lane.audit, { now: () => lane.clock.t, storeBadgeKey: fromHex(lane.cfg.badgeKey!), publicBadges: DEMO_BADGES });
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { badgeHolder: (uid) => live.badgeHolder(uid) } });
    await ctl.scan(await ean("pie"));
    for (const k of "100") ctl.key(k);
    ctl.overridePrice();
    const asked = overlay(ctl);
    expect(asked).toMatchObject({ kind: "approval", title: "Change price" });
    for (const { uid } of DEMO_BADGES) {
      // A code nobody holds: no employee's failures are counted.
      await ctl.approve("555:0000");
      expect(overlay(ctl)).toEqual({ ...asked, error: "Supervisor code:PIN or badge not recognised" });
      await ctl.scan(uid);
      expect(overlay(ctl)).toEqual({ ...asked, error: DEMO_BADGE_TEXT });
    }
    ctl.cancelApproval();
  });

  test("only a supervisor holding payment.resolve settles an unknown card payment", async () => {
    const ctl = await unknownCardPayment();
    expect(overlay(ctl).kind).toBe("unknown_payment");

    // A burst settles nothing: a badge whose holder may settle it only fills the step.
    for (const [code, said] of [
      [await ean("oil"), "A scan was read: tap a supervisor's badge or type code:PIN."],
      [OTHER_CASHIER_BADGE, "A cashier's badge was read (Orvi): a cashier cannot approve this."],
      [SUPERVISOR_BADGE, "A badge was read into Supervisor approval: confirm what happened to the payment."],
    ] as const) {
      await ctl.scan(code);
      expect(state(ctl).toast?.text).toBe(said);
      expect(state(ctl).tenders.map((t) => t.status)).toEqual(["unknown"]);
    }
    expect(overlay(ctl)).toMatchObject({ kind: "unknown_payment", badge: { uid: SUPERVISOR_BADGE, who: "Badge of Naru (supervisor)" } });

    for (const [credential, text] of [
      [OWN_PIN, "You cannot approve your own request."],
      [OTHER_CASHIER, "That supervisor cannot approve this amount."],
      ["999:0000", "Supervisor code:PIN or badge not recognised"],
    ] as const) {
      expect(await ctl.resolveUnknownWithPin(credential, true)).toBe(false);
      expect(state(ctl).toast?.text).toBe(text);
      expect(state(ctl).tenders.map((t) => t.status)).toEqual(["unknown"]);
      expect(overlay(ctl).kind).toBe("unknown_payment");
    }

    expect(await ctl.resolveUnknownWithPin(SUPERVISOR, true)).toBe(true);
    await until(() => overlay(ctl).kind === "done");
    expect(overlay(ctl)).toMatchObject({ totalText: "GH₵32.00", printed: true });
    await lane.audit.idle();
    const audit = await lane.db.get<{ approver_id: string; detail_json: string }>(
      "SELECT approver_id, detail_json FROM audit_log WHERE action = 'payment.resolved_manually' ORDER BY seq DESC",
    );
    expect(audit).toEqual({ approver_id: "emp-naru", detail_json: '{"charged":true}' });
  });

  test("a resolution pressed twice settles and records the payment once", async () => {
    const ctl = await unknownCardPayment();
    const line = ctl.tender!.tenders[0]!.id;
    const answers = await Promise.all([ctl.resolveUnknownWithPin(SUPERVISOR, false), ctl.resolveUnknownWithPin(SUPERVISOR, false)]);
    expect(answers.sort()).toEqual([false, true]);
    expect(ctl.tender!.tenders.map((t) => t.status)).toEqual(["cancelled"]);
    // Not charged: nothing is shown as paid.
    expect(state(ctl).tenders).toEqual([]);
    expect(overlay(ctl).kind).toBe("tender");
    await lane.audit.idle();
    expect(await lane.db.all("SELECT detail_json FROM audit_log WHERE action = 'payment.resolved_manually' AND entity_id = ?", [line])).toEqual([
      { detail_json: '{"charged":false}' },
    ]);
  });
});

describe("an empty credential", () => {
  test("is no attempt: neither a resolution nor an approval checks it or records an unknown sign-in, and the refusal shown stays", async () => {
    const unknownSignIns = async () => {
      await lane.audit.idle();
      return (await lane.db.get<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE action = 'auth.unknown'"))!.n;
    };
    const before = await unknownSignIns();
    const unknown = await unknownCardPayment();
    expect(await unknown.resolveUnknownWithPin(OWN_PIN, true)).toBe(false);
    expect(await unknown.resolveUnknownWithPin("", true)).toBe(false);
    expect(state(unknown).toast?.text).toBe("You cannot approve your own request.");
    expect(state(unknown).tenders.map((t) => t.status)).toEqual(["unknown"]);

    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("rice5"));
    ctl.voidSelected();
    await ctl.approve(OWN_PIN);
    await ctl.approve("");
    expect(overlay(ctl)).toMatchObject({ kind: "approval", title: "Void item", error: "You cannot approve your own request." });
    expect(await unknownSignIns()).toBe(before);
  });
});

describe("payments taken outside the till", () => {
  test("an amount above the cashier's limit is recorded after a supervisor's approval and the sale completes", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    ctl.key("5");
    ctl.multiply();
    await ctl.scan(await ean("wine"));
    ctl.ageConfirmVisual();
    await ctl.openTender();
    ctl.openExternal("card");
    // Five bottles earn the 5% basket saving.
    expect(overlay(ctl)).toEqual({ kind: "external", method: "card", dueMinor: 57000 });

    await ctl.payExternal("card", 57000, "ab1");
    expect(overlay(ctl)).toMatchObject({ error: "Type the transaction reference shown on the terminal slip or the MoMo message." });
    await ctl.payExternal("card", 57001, "ab12");
    expect(overlay(ctl)).toMatchObject({ error: "Amount must be between GH₵0.01 and GH₵570.00." });
    await ctl.payExternal("card", 57000, "ab12");
    expect(overlay(ctl)).toEqual({ kind: "approval", title: "Approve external payment", detail: "Card terminal payment of GH₵570.00, ref AB12" });
    await ctl.approve(SUPERVISOR);

    expect(overlay(ctl)).toMatchObject({ kind: "done", totalText: "GH₵570.00" });
    expect(ctl.cart.isLocked).toBe(true);
    await lane.audit.idle();
    const audit = await lane.db.get<{ employee_id: string; approver_id: string }>(
      "SELECT employee_id, approver_id FROM audit_log WHERE action = 'payment.external_recorded'",
    );
    expect(audit).toEqual({ employee_id: "emp-sefi", approver_id: "emp-naru" });
    const payment = await lane.db.get<{ reference: string; verified_by: string }>(
      "SELECT processor_ref AS reference, verified_by FROM payment WHERE sale_id = ?",
      [ctl.cart.id],
    );
    expect(payment).toEqual({ reference: "AB12", verified_by: "emp-naru" });
  });
});

describe("suspended sales", () => {
  test("suspend, the recall list, recall on the same lane", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.openRecall();
    const before = (overlay(ctl) as { carts: unknown[] }).carts.length;
    ctl.closeOverlay();

    await ctl.suspend();
    expect(state(ctl).toast?.text).toBe("Nothing to suspend");
    await ctl.scan(await ean("milk"));
    await ctl.scan(await ean("milk"));
    const id = ctl.cart.id;
    await ctl.openRecall();
    expect(state(ctl).toast?.text).toBe("Finish or suspend the current sale first");

    await ctl.suspend();
    expect(state(ctl).toast).toMatchObject({ tone: "success", text: "Sale suspended" });
    expect(state(ctl).saleActive).toBe(false);
    expect(state(ctl).suspendedCount).toBe(1);

    await ctl.openRecall();
    const carts = (overlay(ctl) as { carts: Array<{ id: string }> }).carts;
    expect(carts).toHaveLength(before + 1);
    expect(carts.at(-1)).toEqual({ id, whenText: "12:00", itemCount: 2, totalText: "GH₵25.00", by: "emp-sefi" });

    await ctl.recall(id);
    expect(ctl.cart.id).toBe(id);
    expect(overlay(ctl).kind).toBe("none");
    expect(state(ctl).toast?.text).toBe("Sale recalled");
    expect(state(ctl).lines).toHaveLength(2);
    expect(await lane.db.get("SELECT id FROM suspended_cart WHERE id = ?", [id])).toBeUndefined();
    await ctl.recall(id);
    expect(ctl.cart.id).toBe(id);
  });

  test("Suspend or Recall pressed twice stores or takes the sale once", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("milk"));
    const id = ctl.cart.id;
    await Promise.all([ctl.suspend(), ctl.suspend()]);
    expect(state(ctl).toast?.text).toBe("Sale suspended");
    expect(state(ctl).suspendedCount).toBe(1);
    await ctl.scan(await ean("cola"));
    await ctl.suspend();
    expect(state(ctl).suspendedCount).toBe(2);

    await Promise.all([ctl.recall(id), ctl.recall(id)]);
    expect(ctl.cart.id).toBe(id);
    expect(state(ctl).suspendedCount).toBe(1);
    await lane.audit.idle();
    expect(await lane.db.all("SELECT seq FROM audit_log WHERE action = 'sale.recall' AND entity_id = ?", [id])).toHaveLength(1);
  });

  test("a recalled or restored cart never replaces a sale holding payments", async () => {
    const other = (await laneController(lane, { tillSessionId: till })).ctl;
    await other.scan(await ean("milk"));
    const stored = other.cart.id;
    const snapshot = other.cart.snapshot("emp-sefi");
    await other.suspend();

    const { ctl, auth } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("rice5"));
    await ctl.openTender();
    await ctl.payCash(500);
    const paid = ctl.cart.id;
    expect(ctl.restoreCart(snapshot, "Sale restored")).toBe(false);
    await ctl.recall(stored);
    expect(ctl.cart.id).toBe(paid);
    expect(state(ctl).toast?.text).toBe("Payment taken: finish or void it first");
    expect(state(ctl).tenders.map((t) => t.status)).toEqual(["captured"]);
    expect(await lane.db.get("SELECT id FROM suspended_cart WHERE id = ?", [stored])).toBeDefined();

    await ctl.voidPayments((await auth.verifySupervisor(SUPERVISOR))!);
    await ctl.recall(stored);
    expect(ctl.cart.id).toBe(stored);
  });
});

describe("voiding payments", () => {
  test("a failed reversal leaves the sale and its payments on screen", async () => {
    const card = new ScriptedAdapter(approval(2000, { processorRef: "CARD-1" }), { reverse: "failed" });
    // A lane of its own: two audit logs must not write one chain.
    const own = await startHost();
    try {
      const failing = await composeLane(own, { adapters: { card } });
      const { ctl } = await laneController(failing, { tillSessionId: await failing.openTill() });
      await ctl.scan(await ean("tissue"));
      await ctl.openTender();
      await ctl.payCard("card", 2000);
      await ctl.payCash(500);
      expect(state(ctl).tenders.map((t) => [t.label, t.status])).toEqual([["Card", "captured"], ["Cash", "captured"]]);

      await ctl.voidPayments();
      expect(overlay(ctl)).toEqual({ kind: "approval", title: "Void payments", detail: "GH₵25.00 taken so far" });
      await ctl.approve(OTHER_CASHIER);
      expect(overlay(ctl)).toEqual({ kind: "approval", title: "Void payments", detail: "", error: "That supervisor cannot approve this amount." });
      // Over the refusal a badge fills nothing, and the cashier is told.
      await ctl.scan(SUPERVISOR_BADGE);
      expect(overlay(ctl)).toEqual({ kind: "approval", title: "Void payments", detail: "", error: "That supervisor cannot approve this amount." });
      expect(state(ctl).toast).toMatchObject({ tone: "warning", text: "Finish the open step before scanning" });
      expect(state(ctl).tenders.map((t) => t.status)).toEqual(["captured", "captured"]);
      ctl.cancelApproval();
      await ctl.voidPayments();
      await ctl.approve(SUPERVISOR);

      expect(state(ctl).toast?.text).toBe("1 payment(s) could not be voided. Call a supervisor.");
      expect(overlay(ctl).kind).toBe("tender");
      expect(state(ctl).tenders.map((t) => [t.label, t.status])).toEqual([["Card", "captured"], ["Cash", "reversed"]]);
      expect(state(ctl).locked).toBe(true);
      expect(card.calls).toContain("reverse");
      // Still the customer's money: its record stays open, for the next recovery to void.
      expect(await failing.db.all("SELECT status FROM payment_journal")).toEqual([{ status: "captured" }]);

      ctl.newSale();
      expect(state(ctl).toast?.text).toBe("Payment taken: finish or void it first");
      expect(state(ctl).lines).toHaveLength(1);
    } finally {
      await own.stop();
    }
  });
});

describe("the E-VAT block", () => {
  test("a health check reporting the block opens the blocked step when no sale is active; a later one lifts it", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    lane.authority!.online = false;
    try {
      await ctl.scan(await ean("sugar"));
      await ctl.openTender();
      await ctl.payCash(2000);
      expect(overlay(ctl)).toMatchObject({ kind: "done", fiscal: "pending" });
      await until(() => state(ctl).devices.evat === "warn");

      ctl.newSale();
      lane.clock.t += 23 * HOUR;
      await ctl.refreshFiscalHealth();
      expect(state(ctl).devices).toMatchObject({ evat: "down", evatPending: 1 });
      expect(overlay(ctl)).toMatchObject({ kind: "blocked", title: "Sales paused: E-VAT receipts not stamped" });
      ctl.newSale();
      expect(overlay(ctl).kind).toBe("blocked");
      expect((overlay(ctl) as { detail: string }).detail).toMatch(/^1 receipt\(s\) are waiting for GRA\./);
      await ctl.scan(await ean("sugar"));
      expect(state(ctl).lines).toEqual([]);
    } finally {
      lane.authority!.online = true;
    }
    await ctl.refreshFiscalHealth();
    expect(state(ctl).devices).toMatchObject({ evat: "ok", evatPending: 0 });
    expect(overlay(ctl).kind).toBe("none");
    lane.clock.t -= 23 * HOUR;
  });
});

describe("the lane going to another page", () => {
  const journalOf = (paymentId: string) =>
    lane.db.get<{ status: string; detail_json: string }>("SELECT status, detail_json FROM payment_journal WHERE payment_id = ?", [paymentId]);
  const saleRow = (id: string) => lane.db.get("SELECT id FROM sale WHERE id = ?", [id]);
  const checkpointed = async () => {
    const row = await lane.db.get<{ payload_json: string }>("SELECT payload_json FROM cart_checkpoint");
    return row ? (JSON.parse(row.payload_json) as { id: string; taken?: unknown }) : null;
  };

  test("the stop waits for the payment under way, asks it to stop, and records no sale though it is then approved", async () => {
    let answer: (outcome: StartOutcome) => void = () => undefined;
    const card = new ScriptedAdapter(() => new Promise<StartOutcome>((resolve) => (answer = resolve)));
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { paymentAdapter: () => card, paymentTimeouts: { cardMs: 60_000 } } });
    await ctl.scan(await ean("oil"));
    await ctl.openTender();
    const paying = ctl.payCard();
    await until(() => card.calls.includes("start"));
    let approved = false;
    const stopped = ctl.stopSelling(true).then(() => approved);
    await until(() => card.calls.includes("cancel"));
    approved = true;
    answer(approval(3200, { processorRef: "LATE-1" }));
    expect(await stopped).toBe(true);
    await paying;
    const line = ctl.tender!.tenders[0]!;
    expect((await journalOf(line.id))!.status).toBe("captured");
    expect(await saleRow(ctl.cart.id)).toBeUndefined();
    // The sale stays in the lane's checkpoint, for the page that takes the lane to restore and void.
    expect((await checkpointed())?.id).toBe(ctl.cart.id);
    await ctl.payCash(3200);
    expect(card.calls.filter((c) => c === "start")).toHaveLength(1);
    expect(await saleRow(ctl.cart.id)).toBeUndefined();
  });

  test("a payment being recorded when the stop comes is cancelled before its provider is asked", async () => {
    const card = new ScriptedAdapter(approval(3200));
    let ctl!: LaneController;
    ({ ctl } = await laneController(lane, {
      tillSessionId: till,
      deps: {
        paymentAdapter: () => card,
        journalPayment: async (transition, request) => {
          await lane.repo.journalPayment(transition, request);
          if (transition.to === "pending") void ctl.stopSelling(true);
        },
      },
    }));
    await ctl.scan(await ean("oil"));
    await ctl.openTender();
    await ctl.payCard();
    const line = ctl.tender!.tenders[0]!;
    expect(line.status).toBe("cancelled");
    expect(card.calls).toEqual([]);
    expect(await journalOf(line.id)).toEqual({
      status: "cancelled",
      detail_json: '{"note":"the lane went to another page before the provider was asked"}',
    });
  });

  test.each([
    { why: "taken over", park: true, parked: [{ status: "pending" }] },
    { why: "link ended", park: false, parked: [] },
  ])("a payment that ends unknown after the stop ($why) is parked with its sale only when another live page takes the lane", async ({ park, parked }) => {
    const card = new ScriptedAdapter("silent");
    const { ctl } = await laneController(lane, { tillSessionId: till, deps: { paymentAdapter: () => card } });
    await ctl.scan(await ean("oil"));
    await ctl.openTender();
    const sale = ctl.cart.id;
    const paying = ctl.payCard();
    await until(() => card.calls.includes("start"));
    await ctl.stopSelling(park);
    await paying;
    expect(card.calls.slice(0, 2)).toEqual(["start", "cancel"]);
    expect(ctl.tender?.blocked.map((l) => l.status) ?? []).toEqual(park ? [] : ["unknown"]);
    expect(await lane.db.all("SELECT status FROM pending_confirmation WHERE sale_id = ?", [sale])).toEqual(parked);
  });

  test("cash taken goes with the checkpointed cart, and a restored sale keeps saying it, suspended and recalled too, until payment is taken on it", async () => {
    const { ctl } = await laneController(lane, { tillSessionId: till });
    await ctl.scan(await ean("rice5"));
    await ctl.openTender();
    await ctl.payCash(2000);
    await until(async () => (await checkpointed())?.taken !== undefined);
    const left = (await lane.repo.loadCheckpoint())!;
    expect(left.taken).toEqual([{ kind: "cash", amount: 2000 }]);

    const next = (await laneController(lane, { tillSessionId: till })).ctl;
    expect(next.restoreCart(left, "restored")).toBe(true);
    await until(async () => (await checkpointed())?.id === left.id);
    expect((await checkpointed())?.taken).toEqual([{ kind: "cash", amount: 2000 }]);
    await next.suspend();
    const kept = await lane.db.get<{ payload_json: string }>("SELECT payload_json FROM suspended_cart WHERE id = ?", [left.id]);
    expect(JSON.parse(kept!.payload_json).taken).toEqual([{ kind: "cash", amount: 2000 }]);
    await next.recall(left.id);
    expect(state(next).toast?.text).toBe("Sale recalled. GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.");
    await until(async () => (await checkpointed())?.id === left.id);
    expect((await checkpointed())?.taken).toEqual([{ kind: "cash", amount: 2000 }]);
    await next.openTender();
    await next.payCash(1000);
    await until(async () => JSON.stringify((await checkpointed())?.taken) === JSON.stringify([{ kind: "cash", amount: 1000 }]));
  });
});
