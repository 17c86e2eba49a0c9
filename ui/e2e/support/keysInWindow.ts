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
  const waiting = { from: 0, until: 0 };
  new MutationObserver(() => {
    for (const t of document.querySelectorAll(".toast")) toasts.push(t.textContent ?? "");
    const up = dialog("Waiting for mobile money approval") !== null;
    if (up && !waiting.from) waiting.from = performance.now();
    if (!up && waiting.from && !waiting.until) waiting.until = performance.now();
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  logLine("INFO", "test: wallet number typed");
  await until(() => dialog("Waiting for mobile money approval"));
  logLine("INFO", `test: waiting shown, focus on ${document.activeElement?.textContent ?? "nothing"}`);
  await until(() => dialog("Sale complete"), 30000);
  // The demo customer approves 3.5 s after the request: a request still up after 3 s was not cancelled.
  const stayed = waiting.from > 0 && waiting.until - waiting.from > 3000;
  logLine("INFO", `test: request stayed up ${stayed}, cancelled ${toasts.some((t) => t.includes("Cancelling"))}, sale complete`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
