// Runs inside the cashier page (Chromium or the host's window). Sefi rings up Tomato Paste, locks
// the screen and leaves by "Switch cashier": her sale is kept for her. Orvi recalls it with F7,
// voids its one line and logs out; Sefi signs in again. It logs "test: shot told <json>" with
// what her sign-in showed once the screen is painted, and waits for Pause, so that the test takes
// its picture of exactly that screen.
import { logLine } from "../../src/host/logLine";
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { click, keydown, openTill, pad, painted, pausePressed, toastsFromNow, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialog = (name: string) => until(() => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`));
const ready = () => until(() => document.body.textContent?.includes("Ready for the next customer"));
const ledger = () => [...document.querySelectorAll(".ledger-row .name")].map((n) => n.textContent ?? "");

async function menu(tile: string) {
  // The lane's keys listen from just after the screen shows: press F10 until the menu opens.
  const shown = await until(() => document.querySelector('[role="dialog"][aria-label="Shift menu"]') ?? void keydown("F10"));
  await click(tile, shown);
}

async function walk() {
  await openTill("101", "7639");
  sendBurst(demoEan13(3));
  await until(() => ledger().length === 1);
  await menu("Lock screen");
  await click("Switch cashier", await dialog("Screen locked"));

  await dialog("Sign in");
  await pad("102", "Next");
  await pad("8537", "Sign in");
  await ready();
  keydown("F7");
  (await until(() => document.querySelector<HTMLElement>(".recall-cart"))).click();
  await until(() => ledger().length === 1);
  keydown("F3");
  await until(() => document.querySelectorAll(".ledger-row.voided").length === 1);
  await menu("Log out");

  // Every toast from Sefi's sign-in on.
  const toasts = toastsFromNow();
  await dialog("Sign in");
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await ready();
  await until(() => toasts.length > 0);
  const taken = pausePressed();
  await painted();
  logLine("INFO", `test: shot told ${JSON.stringify({ toasts, ledger: ledger() })}`);
  await taken;
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
