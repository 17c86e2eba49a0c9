// Runs inside the lane's window for the test of presses, whose keys come from the X server: Space on
// a focused button, and a second Enter after a part cash payment and after cash with change. The walk readies each screen,
// logs "test: ready <step>" for the test to press its keys, and logs what the screen then showed.
import { hostIpc } from "../../src/host/hostBridge";
import { logLine } from "../../src/host/logLine";
import { buttonStarting, click, keydown, pad, painted, pausePressed, sellRice, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "nothing";
const dialogs = () => [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute("aria-label")).join(" + ") || "none";
const chips = () => [...document.querySelectorAll(".tender-chip")].map((c) => c.textContent).join(", ");

/** Logs "ready <step>" once the screen has painted: the test presses its keys then. */
async function ready(name: string) {
  await painted();
  say(`ready ${name}`);
}

// Every Enter that goes down, counted once. The lane drops a press that went down before the dialog
// it reached opened (a second Enter that a busy page gets after its first opened the next step),
// and stops it before any later listener of the walk's sees it: such a press is counted where the
// lane stops it.
const countedEnters = new WeakSet<Event>();
let onEnter: (() => void) | null = null;
function enterWentDown(e: Event) {
  if (!(e instanceof KeyboardEvent) || e.type !== "keydown" || e.key !== "Enter" || e.repeat || countedEnters.has(e)) return;
  countedEnters.add(e);
  onEnter?.();
}
window.addEventListener("keydown", enterWentDown, true);
const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
Event.prototype.stopImmediatePropagation = function (this: Event) {
  enterWentDown(this);
  stopImmediatePropagation.call(this);
};

/** Resolves once the n-th Enter from now has gone down and the page has handled all of that press. */
function enterPressed(n: number): Promise<void> {
  return new Promise((done) => {
    let seen = 0;
    onEnter = () => {
      if (++seen < n) return;
      onEnter = null;
      // Its keypress and keyup, and whatever a click they made did at once, come before this.
      setTimeout(() => void painted().then(done), 0);
    };
  });
}

/** The payments of the completed sale on screen, as "cash 5000, cash 4500". */
async function paymentsOfDoneSale(): Promise<string> {
  const receipt = dialog("Sale complete")?.querySelector("p")?.textContent?.match(/Receipt (\S+)/)?.[1];
  const rows = (await hostIpc()!.invoke("db_query", {
    sql: "SELECT p.tender, p.approved_amount AS amount FROM payment p JOIN sale s ON s.id = p.sale_id WHERE s.receipt_no = ? ORDER BY p.seq",
    params: [receipt],
  })) as Array<{ tender: string; amount: number }>;
  return rows.map((r) => `${r.tender} ${r.amount}`).join(", ");
}

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await until(() => dialog("Open shift")?.contains(document.activeElement), LONG);
  (await until(() => buttonStarting("Open shift with"))).focus();
  await ready("open-shift space");
  await until(() => document.body.textContent?.includes("Ready for the next customer"), LONG);
  say("till opened by Space");

  await sellRice();
  keydown("F9");
  await until(() => dialog("Take payment")?.contains(document.activeElement));
  (await until(() => buttonStarting("Other cash", dialog("Take payment")!))).focus();
  await ready("lane space");
  await until(() => dialog("Cash received"), LONG);
  say("cash step opened by Space");

  for (const delay of [60, 250, 900]) {
    await until(() => dialog("Cash received")?.contains(document.activeElement));
    const second = enterPressed(2);
    await ready(`part cash ${delay}`);
    await second;
    say(`second enter ${delay}: ${dialogs()} | focus ${focused()} | paid ${chips()}`);
    await until(() => dialog("Sale complete"), LONG);
    say(`paid ${delay}: ${await paymentsOfDoneSale()}`);
    await click("Next customer");
    await sellRice();
    keydown("F9");
    await click("Other cash", await until(() => dialog("Take payment")));
  }

  // GH₵100.00 against GH₵95.00: the change to give stays through a second Enter.
  for (const delay of [60, 250, 900]) {
    await until(() => dialog("Cash received")?.contains(document.activeElement));
    const second = enterPressed(2);
    await ready(`change ${delay}`);
    await second;
    await until(() => dialog("Sale complete"), LONG);
    // Held on screen for the test's shot until it presses Pause.
    const shot = pausePressed();
    say(`change ${delay}: ${dialogs()} | ${document.querySelector(".change")?.textContent ?? "no change shown"} | focus ${focused()}`);
    await shot;
    await click("Next customer");
    await sellRice();
    keydown("F9");
    await click("Other cash", await until(() => dialog("Take payment")));
  }

  keydown("Escape");
  await until(() => !dialog("Cash received"));
  await ready("fast path");
  await until(() => dialog("Take payment")?.contains(document.activeElement), LONG);
  say(`fast path focus ${focused()}`);
  await ready("fast path exact");
  await until(() => dialog("Sale complete"), LONG);
  say(`fast path paid: ${await paymentsOfDoneSale()}`);
  // Paid in full, Enter starts the next sale.
  await ready("fast path next");
  await until(() => document.body.textContent?.includes("Ready for the next customer"), LONG);
  say("fast path next sale");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; showing ${dialogs()}, focus ${focused()}`));
