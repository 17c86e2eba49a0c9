// Runs inside the lane's window and waits for the test to press real keys there: Enter opens the
// till from the open-shift screen, and Enter in the wallet number sends a mobile-money request that
// nothing cancels. Each step it reaches and what it saw go to the log as "test: " lines.
import { logLine } from "../../src/boot/logLine";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(find: () => T | null | undefined, ms = 30000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() - started > ms) throw new Error("not found in time");
    await sleep(50);
  }
}

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const buttonStarting = (text: string, root: ParentNode = document) =>
  [...root.querySelectorAll("button")].find((b) => !b.disabled && (b.getAttribute("aria-label") ?? b.textContent ?? "").trim().startsWith(text));
const click = async (text: string, root?: ParentNode) => (await until(() => buttonStarting(text, root))).click();
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

async function walk() {
  for (const key of [..."101", "Next", ..."7639", "Sign in"]) await click(key);
  await until(() => dialog("Open shift"));
  logLine("INFO", "test: open shift shown");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  logLine("INFO", "test: till opened");
  // The screen's key wiring attaches once it has painted.
  await sleep(500);

  // A wedge burst of the first demo product, then Pay.
  for (const key of [..."6031000000107", "Enter"]) keydown(key);
  await until(() => document.querySelector(".ledger-row"));
  keydown("F9");
  await click("Mobile Money", await until(() => dialog("Take payment")));
  const field = await until(() => document.querySelector<HTMLInputElement>('input[placeholder="020 000 0000"]'));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "0241234567");
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.focus();
  const toasts: string[] = [];
  new MutationObserver(() => {
    for (const t of document.querySelectorAll(".toast")) toasts.push(t.textContent ?? "");
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  logLine("INFO", "test: wallet number typed");
  await until(() => dialog("Waiting for mobile money approval"));
  await sleep(3000);
  const waiting = dialog("Waiting for mobile money approval") !== null;
  await until(() => dialog("Sale complete"), 15000);
  logLine("INFO", `test: request stayed up ${waiting}, cancelled ${toasts.some((t) => t.includes("Cancelling"))}, sale complete`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
