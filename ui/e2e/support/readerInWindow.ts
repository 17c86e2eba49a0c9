// Runs inside the lane's window for the reader test, whose keys come from the X server: a reader's
// bursts and a person's typing. The walk readies each screen, logs "test: ready <step>" for the
// test to send its keys, and logs what the screen then showed.
import { hostIpc } from "../../src/host/hostBridge";
import { logLine } from "../../src/host/logLine";
import { BURST_STALL_MS } from "../../src/lane/wedgeDetector";
import { click, fill, keydown, onScreen, painted, pausePressed, sellRice, stallAfter, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const notice = () => document.querySelector(".notice-amber")?.textContent ?? "";
const toast = () => document.querySelector(".toast")?.textContent ?? "";
const counts = () => [...document.querySelectorAll<HTMLInputElement>(".denominations input")].map((f) => f.value).join(" ");
const fieldOf = (label: string) =>
  [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input") ?? null;
const buttonText = (start: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith(start))?.textContent ?? "none";
const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName ?? "nothing";
const READ_ON_PAYMENT = "A scan was read: finish the payment first.";
/** Marks the toasts shown so far; `newToast` reads only one raised after. */
const markToasts = () => document.querySelectorAll(".toast").forEach((t) => t.setAttribute("data-earlier", ""));
const newToast = () => document.querySelector(".toast:not([data-earlier])")?.textContent ?? "";
const query = async (sql: string) => (await hostIpc()!.invoke("db_query", { sql, params: [] })) as Array<Record<string, unknown>>;
/** The rows a query answers, as "a b, c d": "none" when there are none. */
const rowsOf = async (sql: string) => (await query(sql)).map((r) => Object.values(r).join(" ")).join(", ") || "none";
const holder = () => document.querySelector(".badge-holder")?.textContent ?? "no badge";

/** The demo card terminal set to answer as its tools' button `mode` says. */
async function demoCard(mode: string) {
  await click("Demo tools");
  const tools = await until(() => document.querySelector('aside[aria-label="Demo tools"]'));
  await click(mode, tools);
  await click("Close", tools);
}

/**
 * The longest pause, as the keys were stamped, between the keys of the step up to its first Enter.
 * The X server stamps a key when it takes it: on a loaded machine it may take the keys after the
 * test's stall later than the stall, and the lane judges the pause it was told.
 */
function keyPauses(): () => number {
  const stamps: number[] = [];
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Shift") return;
    stamps.push(e.timeStamp);
    if (e.key === "Enter") window.removeEventListener("keydown", onKeyDown, { capture: true });
  };
  window.addEventListener("keydown", onKeyDown, { capture: true });
  return () => {
    window.removeEventListener("keydown", onKeyDown, { capture: true });
    return Math.round(Math.max(0, ...stamps.slice(1).map((t, i) => t - stamps[i]!)));
  };
}

/**
 * Logs "ready <step>" once the screen has painted, then waits for what the test's keys make it
 * say; before that is said, or the wait given up, whether the keys came stamped further apart than
 * a reader's burst may be.
 */
async function step(name: string, said: () => boolean) {
  await painted();
  const longestPause = keyPauses();
  say(`ready ${name}`);
  try {
    await until(said, LONG);
  } finally {
    // Said of a step that failed as well: the test tells a stall stretched on its way from a fault by it.
    const pause = longestPause();
    if (pause > BURST_STALL_MS) say(`${name}, keys stamped ${pause} ms apart`);
  }
}

/** Every text the element shows from now on, in order. */
function textsOf(el: Element): string[] {
  const seen: string[] = [];
  new MutationObserver(() => void (seen.at(-1) !== el.textContent && seen.push(el.textContent ?? ""))).observe(el, { childList: true, subtree: true, characterData: true });
  return seen;
}

/** Focuses the field with its text selected, as Tab leaves it. */
function focusSelected(field: HTMLInputElement) {
  field.focus();
  field.select();
}

async function walk() {
  await until(() => dialog("Sign in"), LONG);
  (document.activeElement as HTMLElement | null)?.blur();
  await step("sign-in", () => dialog("Open shift")?.contains(document.activeElement) === true);

  const badgeRead = "A badge was read. To change cashier, log out first.";
  const scanRead = "A scan was read: open the shift first.";
  await step("open-shift badge", () => notice() === badgeRead);
  await step("open-shift scan", () => notice() === scanRead);
  const tills = (await query("SELECT COUNT(*) AS n FROM till_session"))[0]!.n;
  say(`open shift: ${notice()} | counts ${counts()} | ${buttonText("Open shift with")} | focus ${focused()} | tills ${tills}`);
  focusSelected(document.activeElement as HTMLInputElement);
  await step("open-shift typing", () => document.body.textContent?.includes("Ready for the next customer") === true);
  say(`till opened with ${(await query("SELECT opening_float FROM till_session WHERE status = 'open'"))[0]!.opening_float}`);

  // A sale of one item, paid with cash typed on the cash step.
  await sellRice();
  keydown("F9");
  await click("Other cash", await until(() => dialog("Take payment")));
  await until(() => dialog("Cash received"));
  await step("cash step", () => toast() === READ_ON_PAYMENT);
  say(`cash step: ${toast()} | due ${document.querySelector(".due")?.textContent} | items ${document.querySelectorAll(".ledger-row").length} | ${dialog("Cash received") ? "still open" : "closed"}`);
  // Eight digits handed to the cash amount as typing, five left with the Enter.
  markToasts();
  stallAfter(8);
  const amounts = textsOf(document.querySelector(".due")!);
  await step("cash step stalled", () => newToast() === READ_ON_PAYMENT);
  say(`cash step stalled: amounts ${amounts.join(" > ")} | due ${document.querySelector(".due")?.textContent} | ${dialog("Cash received") ? "still open" : "closed"}`);
  keydown("Escape");
  await until(() => !dialog("Cash received"));
  keydown("F9");
  await click("Card terminal", await until(() => dialog("Take payment")));
  const reference = await until(() => document.querySelector<HTMLInputElement>('input[placeholder="e.g. 004512"]'));
  markToasts();
  await step("outside payment", () => newToast() === READ_ON_PAYMENT);
  const shot = pausePressed();
  say(`outside payment: ${newToast()} | reference "${reference.value}" | focus ${document.activeElement === reference ? "reference" : focused()} | ${dialog("Payment outside the till") ? "still open" : "closed"}`);
  await shot;
  await click("Back", dialog("Payment outside the till")!);
  await click("Exact", await until(() => dialog("Take payment")));
  await click("Next customer", await until(() => dialog("Sale complete"), LONG));

  // A card payment the lost link never answers: badges read on its step, each stalled, with the
  // focus on Park sale, park nothing; a supervisor's fills the approval for Customer WAS charged.
  await demoCard("Link lost");
  await sellRice();
  keydown("F9");
  // The terminal's own Card, which comes before the outside payment's Card terminal.
  await click("Card", await until(() => dialog("Take payment")));
  const unknown = await until(() => dialog("Payment result unknown"), LONG);
  await until(() => document.activeElement?.textContent?.startsWith("Park sale"));
  const approval = fieldOf("Supervisor code:PIN or badge")!;
  const parked = () => rowsOf("SELECT COUNT(*) AS n FROM pending_confirmation");
  for (const who of ["unknown", "supervisor"]) {
    markToasts();
    await step(`unknown ${who}`, () => newToast() !== "");
    const shot = pausePressed();
    say(`unknown ${who}: ${newToast()} | ${holder()} | field "${approval.value}" | ${document.activeElement?.textContent?.startsWith("Park sale") ? "focus on Park sale" : `focus ${focused()}`} | parked ${await parked()} | ${dialog("Payment result unknown") ? "still open" : "closed"}`);
    await shot;
  }
  await click("Customer WAS charged", unknown);
  const charged = await until(() => dialog("Sale complete"), LONG);
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec(charged.textContent ?? "")![1]!;
  say(`unknown settled: approved by ${await rowsOf("SELECT approver_id FROM audit_log WHERE action = 'payment.resolved_manually'")}, parked ${await parked()}`);
  await click("Next customer", charged);

  // The card sale refunded, its terminal's link still lost: 2 typed as the deduction keeps it through
  // a scan and a supervisor's badge, each stalled; the badge approves the refund, which ends unsettled
  // at the card's time-out. The badge was spent by the refund: the settle card opens empty, a press on
  // its Paid back records nothing, and the supervisor's code typed for it records the refund once.
  await click("Shift · F10");
  await click("Refund", await until(() => dialog("Shift menu")));
  await fill("Receipt number", receiptNo);
  await click("Find receipt");
  (await until(() => document.querySelector<HTMLInputElement>('input[type="checkbox"][aria-label^="Return "]'))).click();
  await click("Wrong item");
  const deduction = fieldOf("Other deduction")!;
  deduction.focus();
  await step("deduction typing", () => deduction.value === "2");
  await step("deduction scan", () => notice() !== "");
  const refunds = () => rowsOf("SELECT action FROM audit_log WHERE action LIKE 'refund.electronic%' ORDER BY seq");
  const deductionShot = pausePressed();
  say(`deduction scan: ${notice()} | deduction "${deduction.value}" | ${await refunds()}`);
  await deductionShot;
  await step("deduction badge", () => notice().startsWith("A badge was read"));
  say(`deduction badge: ${notice()} | ${holder()} | deduction "${deduction.value}" | ${await refunds()}`);
  await fill("Deduction reason", "Scratched");
  await click("Refund GH₵");
  const settleCard = await until(() => document.querySelector('section[aria-label="Refund not settled"]'), LONG);
  await until(() => !settleCard.textContent?.includes("may still be answering"), LONG);
  const settleField = settleCard.querySelector("input")!;
  const paidBack = [...settleCard.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Paid back"))!;
  const settleState = async () =>
    `${paidBack.textContent} ${paidBack.disabled ? "disabled" : "enabled"} | field "${settleField.value}" | ${settleCard.querySelector(".badge-holder")?.textContent ?? "no badge"} | ${await refunds()}`;
  await painted();
  say(`settle card: ${settleCard.querySelector('[role="alert"]')?.textContent} | notice "${notice()}" | ${await settleState()} | Paid back at ${onScreen(paidBack)}, field at ${onScreen(settleField)}`);
  // The test presses Paid back with the X server's pointer, then Pause: the page has had the press once it has the Pause.
  let pressed = false;
  void pausePressed().then(() => (pressed = true));
  await step("settle press", () => pressed);
  say(`settle press: ${await settleState()}`);
  await step("settle typing", () => document.querySelector(".okmsg")?.textContent?.includes(" done: ") === true);
  say(`settled: ${await refunds()} | returns ${await rowsOf("SELECT COUNT(*) FROM sale WHERE kind = 'return'")}`);
  await click("Close", document.querySelector('[role="region"][aria-label="Refund"]')!);

  await click("Shift · F10");
  await click("Paid in", await until(() => dialog("Shift menu")));
  const amount = await until(() => fieldOf("Amount"));
  amount.focus();
  await step("movement scan", () => notice() !== "");
  say(`movement: ${notice()} | amount "${amount.value}"`);
  await step("movement typing", () => fieldOf("Amount")?.value === "50");
  await click("Back", dialog("Shift menu")!);
  await click("Cash drop", dialog("Shift menu")!);
  await until(() => dialog("Shift menu")?.querySelector("h2")?.textContent === "Cash drop");
  const form = ["Amount", "Reason", "Supervisor approval"].map((label) => `"${fieldOf(label)?.value}"`).join(" ");
  say(`cash drop form: ${form}`);
  // 1200 typed by hand, then a scan and a supervisor's badge, each stalled: the amount keeps what
  // was typed, and only the cashier's own Enter records it, with the badge's approval.
  const drop = fieldOf("Amount")!;
  drop.focus();
  const drops = () => rowsOf("SELECT amount, approved_by FROM cash_movement WHERE kind = 'drop'");
  await step("drop typing", () => drop.value === "1200");
  await step("drop scan", () => notice() !== "");
  const dropShot = pausePressed();
  say(`drop scan: ${notice()} | amount "${drop.value}" | drops ${await drops()}`);
  await dropShot;
  await step("drop badge", () => notice().startsWith("A badge was read"));
  say(`drop badge: ${notice()} | ${holder()} | amount "${drop.value}" | drops ${await drops()}`);
  const recorded = () => dialog("Shift menu")?.querySelector(".success")?.textContent ?? "";
  await step("drop record", () => recorded() !== "");
  say(`drop recorded: ${recorded()} | drops ${await drops()}`);

  await click("Close shift", dialog("Shift menu")!);
  const twoHundreds = await until(() => document.querySelector<HTMLInputElement>('input[aria-label="GH₵200 count"]'));
  focusSelected(twoHundreds);
  await step("close badge", () => notice().startsWith("A badge was read"));
  await step("close scan", () => notice().startsWith("A scan was read"));
  say(`close count: ${notice()} | counts ${counts()} | ${buttonText("Submit count")} | focus ${focused()}`);
  focusSelected(twoHundreds);
  await step("close typing", () => document.body.textContent?.includes("Count differs from expected") === true);
  (document.activeElement as HTMLElement | null)?.blur();
  // The cashier's own badge, stalled on its way, is told by name, and fills nothing.
  await step("sign-off own badge", () => notice().startsWith("Your own badge"));
  say(`sign-off own: ${notice()} | field "${fieldOf("Supervisor code:PIN or badge")?.value}" | ${dialog("Shift menu")?.querySelector("h2")?.textContent}`);
  // Another cashier's badge, the next cashier tapping in, signs nothing off: it fills the approval.
  await step("sign-off badge", () => notice().startsWith("A badge was read into"));
  const open = (await query("SELECT COUNT(*) AS n FROM till_session WHERE status = 'open'"))[0]!.n;
  const signOffShot = pausePressed();
  say(`sign-off: ${notice()} | ${holder()} | field "${fieldOf("Supervisor code:PIN or badge")?.value}" | open tills ${open}`);
  await signOffShot;
  await click("Approve and close", dialog("Shift menu")!);
  await until(() => document.body.textContent?.includes("Z report No."));
  const closed = (await query("SELECT counted_cash, variance_approved_by FROM till_session WHERE status = 'closed'"))[0]!;
  say(`z report shown, counted ${closed.counted_cash}, approved by ${closed.variance_approved_by}`);
}

walk().catch((e: unknown) => {
  const headings = [...document.querySelectorAll("h2")].map((h) => h.textContent).join(", ");
  logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; showing ${headings} | ${notice()} | counts ${counts()} | toast ${toast()}`);
});
