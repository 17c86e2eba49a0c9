// Runs inside the cashier page (Chromium or the host's window): a cashier's walk through the
// screens whose layout matters most at arm's length. At each stop it logs what it measured, in
// design pixels of the 1366 x 768 lane, as "test: <stop> <json>"; at a stop named "shot" it then
// waits for a Pause key, so the test can take its screenshot of exactly that screen first; a
// stop is reported only after the screen has been painted.
import { logLine } from "../../src/host/logLine";
import { DevHttpDatabaseClient } from "../../src/core/db/devHttpDatabaseClient";
import { IpcDatabaseClient } from "../../src/core/db/ipcDatabaseClient";
import { insertStatement } from "../../src/core/db/statements";
import { pageToken } from "../../src/host/devHttp";
import { hostBridge, hostIpc } from "../../src/host/hostBridge";
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { buttonStarting, click, fill, pad, painted, pausePressed, textOf, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const $ = <E extends Element = HTMLElement>(selector: string, root: ParentNode = document) => root.querySelector<E>(selector);
// A dialog that never opens names itself.
const dialog = (name: string) =>
  until(() => $(`[role="dialog"][aria-label="${name}"]`)).catch(() => {
    throw new Error(`the dialog "${name}" did not open`);
  });

/** Keys as a keyboard sends them, all within one task. */
function keys(...names: string[]) {
  const target = document.activeElement ?? document.body;
  for (const key of names) target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
}

/** An element's box in design pixels, from the lane's top left corner. */
function box(el: Element) {
  const lane = $(".fit-inner")!.getBoundingClientRect();
  const s = lane.width / 1366;
  const r = el.getBoundingClientRect();
  return { x: (r.left - lane.left) / s, y: (r.top - lane.top) / s, w: r.width / s, h: r.height / s };
}

function report(stop: string, data: unknown) {
  logLine("INFO", `test: ${stop} ${JSON.stringify(data)}`);
}

async function shot(name: string, data: unknown) {
  const taken = pausePressed();
  // The stop is reported once the screen it measured is on the glass, so the picture shows it.
  await painted();
  report(`shot ${name}`, data);
  await taken;
}

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  report("clock", { text: $(".lane-header time")?.textContent });

  sendBurst(demoEan13(0));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  sendBurst(demoEan13(3));
  const paste = await until(() => document.querySelectorAll<HTMLElement>(".ledger-row")[1]);
  paste.click();
  keys("F3");
  const tag = await until(() => $(".ledger-row .tag.void"));
  const row = tag.closest(".ledger-row")!;
  const tagStyle = getComputedStyle(tag);
  // A line-through on any box between the row and its tag would be drawn across the tag too.
  const struckAbove: string[] = [];
  for (let el = tag.parentElement; el && el !== row.parentElement; el = el.parentElement) {
    if (getComputedStyle(el).textDecorationLine.includes("line-through")) struckAbove.push(el.className);
  }
  await shot("voided-line", {
    tag: { color: tagStyle.color, decoration: tagStyle.textDecorationLine, fontSize: tagStyle.fontSize, fontWeight: tagStyle.fontWeight },
    struckAbove,
    struck: [...row.querySelectorAll("span")].filter((el) => getComputedStyle(el).textDecorationLine === "line-through").map((el) => el.textContent),
  });

  keys("F9");
  const tender = await dialog("Take payment");
  const momo = buttonStarting("Mobile Money", tender)!;
  await shot("tender", { momo: getComputedStyle(momo).backgroundColor, momoSmall: getComputedStyle($("small", momo)!).color });
  keys("Escape");

  keys("F6");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  keys("F7");
  const recall = await dialog("Recall a suspended sale");
  await shot("recall", { text: (await until(() => $("button.recall-cart", recall)))?.textContent });
  keys("Escape");

  await click("Demo tools");
  await click("No response");
  await click("Close", $('[aria-label="Demo tools"]')!);
  sendBurst(demoEan13(3));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  keys("F9");
  await click("Mobile Money", await dialog("Take payment"));
  await fill("Customer's mobile money number", "0241234567");
  await click("Send request");
  await click("Park sale", await dialog("Payment result unknown"));
  const open = await until(() => $<HTMLElement>(".banner button"));
  const toast = await until(() => $(".toast"));
  const centre = box(open);
  const openRect = open.getBoundingClientRect();
  const hit = document.elementFromPoint(openRect.left + openRect.width / 2, openRect.top + openRect.height / 2);
  await shot("parked", { toast: box(toast), open: centre, openReachable: hit !== null && open.contains(hit) });

  // The next sale goes on while the payment stays parked: its typed digits and first line show below the banner.
  sendBurst(demoEan13(0));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  keys("1", "2");
  await until(() => $(".entry-text")?.textContent === "12");
  await shot("parked-sale", { banner: box($(".banner")!), entry: box($(".entry")!), firstRow: box($(".ledger-row")!) });
  keys("Escape");
  keys("F6");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));

  (await until(() => $<HTMLElement>(".banner button"))).click();
  const pending = await until(() => $('[role="region"][aria-label="Pending payments"]'));
  (await until(() => $<HTMLElement>("tbody tr", pending))).click();
  await fill("Provider reference", "MP123456");
  await fill("Supervisor code:PIN or badge", "900:9175");
  const field = (label: string) => box([...pending.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!);
  const amountHead = [...pending.querySelectorAll("th")].find((th) => th.textContent === "Amount")!;
  const amountCell = $("tbody td.num", pending)!;
  await shot("pending", {
    header: box($(".workspace-head", pending)!),
    card: box($(".pending-card", pending)!),
    credential: field("Supervisor code:PIN or badge"),
    reason: field("Reason (for cancel)"),
    amountHead: { align: getComputedStyle(amountHead).textAlign, right: box(amountHead).x + box(amountHead).w },
    amountCell: { align: getComputedStyle(amountCell).textAlign, right: box(amountCell).x + box(amountCell).w },
  });

  // A toast raised while the workspace is open: the payment recorded by hand says so. (The lane's
  // keys do not reach the sale under a workspace, and an earlier toast may be gone by now.)
  await click("Money received", pending);
  const paid = await until(() => [...document.querySelectorAll(".toast")].find((t) => t.textContent?.startsWith("Parked sale paid")));
  report("workspace-toast", { toast: box(paid), header: box($(".workspace-head", pending)!) });
  await click("Close", pending);

  // A five-line receipt, then a nine-line one, each paid in cash and then refunded whole.
  await refundStop("refund", 5);
  await click("Close", $('[role="region"][aria-label="Refund"]')!);
  await refundStop("refund-long", 9);
  // The long receipt is refunded in cash, for the shift's reports.
  const refund = $('[role="region"][aria-label="Refund"]')!;
  await fill("Supervisor code:PIN or badge", "900:9175");
  await click("Refund GH₵", refund);
  await until(() => $(".okmsg", refund));
  await click("Close", refund);
  await unsettledStop();
  await click("Close", $('[role="region"][aria-label="Refund"]')!);
  await conflictStop();
  await click("Close", $('[role="region"][aria-label="Refund"]')!);
  await declinedStop();
  await click("Close", $('[role="region"][aria-label="Refund"]')!);
  await finishStop();
  await click("Close", $('[role="region"][aria-label="Refund"]')!);
  await shiftStops();
}

/**
 * Every button inside `root` that is not inside the lane's 1366 x 768, or that a click at its
 * centre would not reach (something drawn over it, or scrolled out of its box), by its text.
 */
function buttonsOutOfReach(root: Element) {
  const lane = $(".fit-inner")!.getBoundingClientRect();
  const out: string[] = [];
  const names: string[] = [];
  for (const b of root.querySelectorAll("button")) {
    const name = textOf(b);
    names.push(name);
    const r = box(b);
    const inside = r.x >= 0 && r.y >= 0 && r.x + r.w <= 1366 && r.y + r.h <= 768;
    const rect = b.getBoundingClientRect();
    const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    const reached = hit !== null && b.contains(hit) && rect.top + rect.height / 2 < lane.bottom;
    if (!inside || !reached) out.push(`${name} at ${Math.round(r.x)},${Math.round(r.y)} ${Math.round(r.w)}x${Math.round(r.h)}${reached ? "" : " not reached"}`);
  }
  return { names, out };
}

/** Pays the sale on screen with the tender button of that name, from the take-payment step. */
async function pay(tender: string, then?: () => Promise<void>) {
  keys("F9");
  await click(tender, await dialog("Take payment"));
  await then?.();
  await click("Next customer", await dialog("Sale complete"));
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
}

/** Records the payment taken outside the till with its reference. */
async function recordOutside(field: string, reference: string) {
  await dialog("Payment outside the till");
  await fill(field, reference);
  await click("Record", await dialog("Payment outside the till"));
}

async function sell(...products: number[]) {
  for (const [i, p] of products.entries()) {
    sendBurst(demoEan13(p));
    await until(() => document.querySelectorAll(".ledger-row").length === i + 1);
  }
}

/** A cash movement from the shift menu, recorded and back at its menu. */
async function movement(tile: string, amount: string, reason: string, supervisor = "") {
  await click(tile, await dialog("Shift menu"));
  await fill("Amount (GH₵)", amount);
  await fill("Reason", reason);
  if (supervisor) await fill("Supervisor approval", supervisor);
  await click("Record", await dialog("Shift menu"));
  await until(() => $('[role="dialog"][aria-label="Shift menu"] h2')?.textContent === "Shift");
}

/**
 * The rest of a shift as a real one fills its reports: on top of the cash sales and the refund
 * already made, sales by card at the till, by a card terminal and by mobile money outside it, and
 * in cash; cash paid in, dropped and paid out; then the X report, the till settings and the Z report.
 */
async function shiftStops() {
  await sell(1, 2);
  await pay("Card");
  await sell(4);
  await pay("Card terminal", () => recordOutside("Approval / transaction reference", "004512"));
  await sell(5, 6);
  await pay("Exact");
  await sell(7);
  await pay("MoMo merchant", () => recordOutside("MoMo transaction ID", "47123456789"));

  keys("F10");
  await movement("Paid in", "50", "change float", "900:9175");
  await movement("Cash drop", "100", "to the safe");
  await movement("Paid out", "20", "cleaning", "900:9175");
  await click("X report", await dialog("Shift menu"));
  const x = await until(() => $('[aria-label="X report"]'));
  await shot("x-report", { rows: x.querySelectorAll(".report-row").length, ...buttonsOutOfReach(await dialog("Shift menu")) });
  await click("Back", await dialog("Shift menu"));

  await click("Back office", await dialog("Shift menu"));
  await dialog("Back office sign-in");
  await fill("Employee code:PIN", "999:7294");
  await click("Sign in", await dialog("Back office sign-in"));
  await click("Till settings", await dialog("Back office"));
  await until(() => $(".till-settings"));
  await shot("till-settings", buttonsOutOfReach(await dialog("Back office")));
  await click("Sign out", await dialog("Back office"));

  keys("F10");
  await click("Close shift", await dialog("Shift menu"));
  await click("Submit count", await dialog("Shift menu"));
  await fill("Supervisor code:PIN or badge", "900:9175");
  await click("Approve and close", await dialog("Shift menu"));
  const z = await until(() => $('[aria-label="Z report"]'));
  await shot("z-report", { rows: z.querySelectorAll(".report-row").length, ...buttonsOutOfReach(await dialog("Shift menu")) });
}

/** The lane's database, as the page itself reaches it inside the host or through the development server. */
function laneDb() {
  const ipc = hostIpc();
  return ipc ? new IpcDatabaseClient(hostBridge(ipc)) : new DevHttpDatabaseClient(pageToken());
}

/**
 * A sale whose electronic refund was asked of the terminal and never answered, as a lane stopped
 * at that moment leaves it: the refund screen shows it to a supervisor to settle.
 */
async function unsettledStop() {
  const receiptNo = await sellForCash(1);
  const db = laneDb();
  const sale = await db.get<{ id: string; employee_id: string }>("SELECT id, employee_id FROM sale WHERE receipt_no = ?", [receiptNo]);
  const approver = await db.get<{ id: string }>("SELECT id FROM employee WHERE code = '900'");
  await db.batch([
    insertStatement("refund_request", {
      id: "layout-request", refund_id: "layout-refund", original_sale_id: sale!.id, tender: "card", provider: "demo-terminal", amount: 1150,
      idempotency_key: "01a2762f-0c0e-71c3-b952-3a152a1383be", employee_id: sale!.employee_id, approver_id: approver!.id, requested_at: Date.now(),
    }),
  ]);
  await unsettledShot("refund-unsettled", receiptNo, (card) => ({ keyFont: parseFloat(getComputedStyle($(".key", card)!).fontSize) }));
}

/**
 * A sale whose card refund was recorded as not paid back, and whose terminal then answered that it
 * paid: the refund screen shows the conflict to a supervisor to settle.
 */
async function conflictStop() {
  const receiptNo = await sellForCash(1);
  const db = laneDb();
  const sale = await db.get<{ id: string; employee_id: string }>("SELECT id, employee_id FROM sale WHERE receipt_no = ?", [receiptNo]);
  const approver = await db.get<{ id: string }>("SELECT id FROM employee WHERE code = '900'");
  const request = { id: "layout-conflict-request", refund_id: "layout-conflict-refund", original_sale_id: sale!.id };
  await db.batch([
    insertStatement("refund_request", {
      ...request, tender: "card", provider: "demo-terminal", amount: 1150, idempotency_key: "01a2762f-0c0e-71c3-b952-3a152a1383c1",
      employee_id: sale!.employee_id, approver_id: approver!.id, requested_at: Date.now() - 300_000, outcome: "not_refunded", settled_by: approver!.id,
    }),
    insertStatement("refund_conflict", {
      request_id: request.id, refund_id: request.refund_id, original_sale_id: request.original_sale_id, provider_ref: "RF3a8c42", recorded_as: "not_refunded", answered_at: Date.now(),
    }),
  ]);
  await unsettledShot("refund-conflict", receiptNo, (card) => ({ answer: textOf([...card.querySelectorAll("dd")].at(-1)!) }));
}

/**
 * A sale paid part in cash and the rest by card, whose card refund was recorded as paid back and
 * its return written, and whose terminal then answered that it declined: the refund screen shows
 * the conflict and the ways the customer may be paid.
 */
async function declinedStop() {
  const receiptNo = await sellCashAndCard(["5", "00"]);
  const db = laneDb();
  const sale = await db.get<{ id: string; store_id: string; terminal_id: string; till_session_id: string; employee_id: string; business_date: string }>(
    "SELECT id, store_id, terminal_id, till_session_id, employee_id, business_date FROM sale WHERE receipt_no = ?",
    [receiptNo],
  );
  const paid = await db.get<{ id: string; approved_amount: number }>("SELECT id, approved_amount FROM payment WHERE sale_id = ? AND tender = 'card'", [sale!.id]);
  const approver = await db.get<{ id: string }>("SELECT id FROM employee WHERE code = '900'");
  const refund = "layout-declined-refund";
  const { id: original, ...where } = sale!;
  await db.batch([
    insertStatement("refund_request", {
      id: "layout-declined-request", refund_id: refund, original_sale_id: original, original_payment_id: paid!.id, tender: "card", provider: "demo-terminal",
      amount: paid!.approved_amount, idempotency_key: "01a2762f-0c0e-71c3-b952-3a152a1383c2", employee_id: sale!.employee_id, approver_id: approver!.id,
      requested_at: Date.now() - 300_000, outcome: "refunded", settled_by: approver!.id,
    }),
    insertStatement("sale", {
      id: refund, ...where, kind: "return", status: "completed", original_sale_id: original, total: -paid!.approved_amount, tendered_total: -paid!.approved_amount,
      started_at: Date.now() - 240_000, completed_at: Date.now() - 240_000, hlc: "layout",
    }),
    insertStatement("payment", {
      id: "layout-declined-payment", sale_id: refund, seq: 1, tender: "card", status: "captured", requested_amount: -paid!.approved_amount,
      approved_amount: -paid!.approved_amount, idempotency_key: "layout-declined-key", processor_ref: `refund-of:${paid!.id}`, entry_mode: "integrated",
      created_at: Date.now(), updated_at: Date.now(),
    }),
    insertStatement("refund_conflict", {
      request_id: "layout-declined-request", refund_id: refund, original_sale_id: original, recorded_as: "refunded", answered_at: Date.now(),
    }),
  ]);
  await unsettledShot("refund-declined", receiptNo, (card) => ({ answer: textOf([...card.querySelectorAll("dd")].at(-1)!) }));
}

/** Opens the receipt's unsettled refund and measures its card: the focus, the supervisor's field, the choices and `more`. */
async function unsettledShot(name: string, receiptNo: string, more: (card: Element) => Record<string, unknown>) {
  const refund = await openRefund(receiptNo);
  const card = await until(() => $('section[aria-label="Refund not settled"]', refund));
  const side = $("aside.refund-side", refund)!;
  const credential = [...card.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Supervisor code:PIN or badge"))!.querySelector("input")!;
  await shot(name, {
    card: box(side),
    focused: document.activeElement === credential,
    credential: box(credential),
    buttons: [...card.querySelectorAll("button")].map((b) => ({ text: b.textContent, ...box(b) })),
    ...more(card),
  });
}

/**
 * A sale paid part in cash and the rest by card, whose card went back while the lane could not
 * write the return: the refund screen shows what went back and the cash left for the supervisor.
 */
async function finishStop() {
  const receiptNo = await sellCashAndCard(["5", "00"]);
  const db = laneDb();
  const sale = await db.get<{ id: string; employee_id: string }>("SELECT id, employee_id FROM sale WHERE receipt_no = ?", [receiptNo]);
  const line = await db.get<{ id: string }>("SELECT id FROM sale_line WHERE sale_id = ?", [sale!.id]);
  const paid = await db.get<{ id: string; approved_amount: number }>("SELECT id, approved_amount FROM payment WHERE sale_id = ? AND tender = 'card'", [sale!.id]);
  const approver = await db.get<{ id: string }>("SELECT id FROM employee WHERE code = '900'");
  const asked = { saleId: sale!.id, lines: [{ lineId: line!.id, qtyMilli: 1000 }], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason: "Wrong item", restock: true };
  await db.batch([
    insertStatement("refund_request", {
      id: "layout-finish-request", refund_id: "layout-finish-refund", original_sale_id: sale!.id, original_payment_id: paid!.id, tender: "card",
      provider: "demo-terminal", amount: paid!.approved_amount, idempotency_key: "01a2762f-0c0e-71c3-b952-3a152a1383bf", employee_id: sale!.employee_id,
      approver_id: approver!.id, requested_at: Date.now(), request_json: JSON.stringify(asked), outcome: "refunded", provider_ref: "RF3a8c41",
    }),
  ]);
  await unsettledShot("refund-finish", receiptNo, (card) => ({ left: [...card.querySelectorAll(".breakdown-row")].map((r) => textOf(r)) }));
}

/** Sells one demo product, the pesewas typed on the pad as `padKeys` paid in cash and the rest on the demo card terminal; answers the receipt number. */
async function sellCashAndCard(padKeys: string[]): Promise<string> {
  sendBurst(demoEan13(0));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  keys("F9");
  await click("Other cash", await dialog("Take payment"));
  const received = await dialog("Cash received");
  for (const key of padKeys) await click(key, received);
  await click("Confirm", received);
  await click("Card", await dialog("Take payment"));
  const done = await dialog("Sale complete");
  const receiptNo = /Receipt (\S+)$/.exec($("p", done)?.textContent ?? "")![1]!;
  await click("Next customer", done);
  return receiptNo;
}

/** Sells `lines` demo products for cash; answers the receipt number. */
async function sellForCash(lines: number): Promise<string> {
  for (let i = 0; i < lines; i++) {
    sendBurst(demoEan13(i));
    await until(() => document.querySelectorAll(".ledger-row").length === i + 1);
  }
  keys("F9");
  await click("Exact", await dialog("Take payment"));
  const done = await dialog("Sale complete");
  const receiptNo = /Receipt (\S+)$/.exec($("p", done)?.textContent ?? "")![1]!;
  await click("Next customer", done);
  return receiptNo;
}

/** The refund screen from the shift menu, the receipt found by its number. */
async function openRefund(receiptNo: string): Promise<Element> {
  keys("F10");
  await click("Refund", await dialog("Shift menu"));
  const refund = await until(() => $('[role="region"][aria-label="Refund"]'));
  await fill("Receipt number", receiptNo);
  await click("Find receipt", refund);
  return refund;
}

/** Sells `lines` demo products for cash, opens the refund of that receipt and measures the card. */
async function refundStop(name: string, lines: number) {
  const refund = await openRefund(await sellForCash(lines));
  await click("Select all remaining", refund);
  await click("Customer changed mind", refund);
  const side = $("aside.refund-side", refund)!;
  await shot(name, {
    card: box(side),
    credential: box([...side.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Supervisor code:PIN or badge"))!.querySelector("input")!),
    // Disabled until the supervisor's code is typed, but it must be in view.
    button: box([...side.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Refund GH₵"))!),
    scrolls: side.scrollHeight > side.clientHeight,
    cue: side.textContent?.includes("Scroll the card to see all of it") ?? false,
    reason: box(buttonStarting("Customer changed mind", refund)!),
  });
}

// A step that never comes says what the screen showed instead.
walk().catch((e: unknown) =>
  logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; the screen showed: ${document.body.innerText.replace(/\s+/g, " ").slice(0, 800)}`),
);
