// Runs inside the lane's window and waits for the test to press real keys there: Enter opens the
// till from the open-shift screen, and Enter in the wallet number sends a mobile-money request that
// a second Enter does not cancel. Each step it reaches and what it saw go to the log as "test: " lines.
import { logLine } from "../../src/host/logLine";
import { click, fill, pad, until } from "./pageActions";

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  // Ready for the test's Enter once the screen has taken the focus and painted.
  await until(() => dialog("Open shift")?.contains(document.activeElement));
  await new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  logLine("INFO", "test: open shift shown");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  logLine("INFO", "test: till opened");

  // A wedge burst of the first demo product, then Pay.
  for (const key of [..."6031000000107", "Enter"]) keydown(key);
  await until(() => document.querySelector(".ledger-row"));
  keydown("F9");
  await click("Mobile Money", await until(() => dialog("Take payment")));
  await fill("Customer's mobile money number", "0241234567");
  document.querySelector<HTMLInputElement>('input[placeholder="020 000 0000"]')!.focus();
  const toasts: string[] = [];
  // What took the waiting dialog's place when it went: the completed sale, or anything else.
  const waiting = { shown: false, gaveWayTo: "" };
  new MutationObserver(() => {
    for (const t of document.querySelectorAll(".toast")) toasts.push(t.textContent ?? "");
    const up = dialog("Waiting for mobile money approval") !== null;
    if (up) waiting.shown = true;
    if (up || !waiting.shown || waiting.gaveWayTo) return;
    const next = dialog("Sale complete") ? "sale complete" : document.querySelector('[role="dialog"]')?.getAttribute("aria-label");
    // The short "Working" step (or a frame with no dialog) between the approval and the completed
    // sale is part of the way there.
    if (next && next !== "Working") waiting.gaveWayTo = next;
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  logLine("INFO", "test: wallet number typed");
  await until(() => dialog("Waiting for mobile money approval"));
  logLine("INFO", `test: waiting shown, focus on ${document.activeElement?.textContent ?? "nothing"}`);
  await until(() => dialog("Sale complete"), 30000);
  // A request that was not cancelled stays up until the customer's approval completes the sale.
  const stayed = waiting.gaveWayTo === "sale complete";
  logLine("INFO", `test: request stayed up ${stayed}, cancelled ${toasts.some((t) => t.includes("Cancelling"))}, sale complete`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
