// Runs inside the cashier page (Chromium or the host's window). Sefi rings up Tomato Paste, takes
// GH₵5.00 cash and locks the screen; "Switch cashier"; Orvi sells and logs out; Sefi signs in to
// her sale, which says the cash it took. She finishes it and opens the back office, where a
// manager starts a new product; the lane locks while idle above it, and her PIN brings the back
// office back with the edit. At each stop it logs "test: shot <name> <json>" once the screen is
// painted and waits for a Pause key, so the test takes its picture of exactly that screen.
import { logLine } from "../../src/host/logLine";
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { click, fill, painted, pausePressed, textOf, toastsFromNow, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialogNow = (name: string) => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`);
const dialog = (name: string) =>
  until(() => dialogNow(name)).catch(() => {
    throw new Error(`the dialog "${name}" did not open`);
  });
const gone = (name: string) => until(() => !dialogNow(name));
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const ready = () => until(() => document.body.textContent?.includes("Ready for the next customer"));
const ledger = () => [...document.querySelectorAll(".ledger-row .name")].map((n) => n.textContent ?? "");

/** Presses the digits and the enter key of the pad inside `root`. */
async function pad(root: HTMLElement, digits: string, enter: string) {
  const key = (name: string) => [...root.querySelectorAll("button")].find((b) => textOf(b) === name);
  for (const d of [...digits, enter]) (await until(() => key(d))).click();
}

async function signIn(code: string, pin: string) {
  const card = await dialog("Sign in");
  await pad(card, code, "Next");
  await pad(card, pin, "Sign in");
  await gone("Sign in");
}

async function menu(tile: string) {
  // The lane's keys listen from just after the screen shows: press F10 until the menu opens.
  const shown = await until(() => dialogNow("Shift menu") ?? void keydown("F10"));
  await click(tile, shown);
}

/** The sale on screen paid in exact cash, and the next customer's sale ready. */
async function paidExact() {
  keydown("F9");
  await click("Exact", await dialog("Take payment"));
  await click("Next customer", await dialog("Sale complete"));
  await ready();
}

async function shot(name: string, data: unknown) {
  const taken = pausePressed();
  await painted();
  logLine("INFO", `test: shot ${name} ${JSON.stringify(data)}`);
  await taken;
}

/** Input now and then, as a person at the till gives it, until `stop`: the idle lock waits meanwhile. */
function keepAwake(): () => void {
  const touch = () => document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
  touch();
  const timer = setInterval(touch, 500);
  return () => clearInterval(timer);
}

async function walk() {
  const stopAwake = keepAwake();
  await signIn("101", "7639");
  await click("Open shift with");
  await ready();
  sendBurst(demoEan13(3));
  await until(() => ledger().length === 1);
  keydown("F9");
  await click("Other cash", await dialog("Take payment"));
  await pad(await dialog("Cash received"), "500", "Confirm");
  await until(() => [...document.querySelectorAll(".tender-chip")].some((c) => c.textContent === "Cash GH₵5.00"));
  const sale = ledger();
  await menu("Lock screen");
  const lock = await dialog("Screen locked");
  await shot("lock", { text: lock.querySelector("p")?.textContent });

  await click("Switch cashier", lock);
  await signIn("102", "8537");
  await ready();
  const orviFound = ledger();
  sendBurst(demoEan13(1));
  await until(() => ledger().length === 1);
  await paidExact();
  await menu("Log out");

  // Every toast from Sefi's sign-in on.
  const toasts = toastsFromNow();
  await signIn("101", "7639");
  await until(() => ledger().length > 0 && toasts.length > 0);
  await shot("restored", { sale, orviFound, restored: ledger(), toasts });

  // Paid again in full, the sale completes; then the back office, where a manager starts a product.
  await paidExact();
  await menu("Back office");
  await fill("Employee code:PIN, or tap badge", "999:7294");
  await click("Sign in", await dialog("Back office sign-in"));
  await click("New product", await dialog("Back office"));
  await fill("Name", "Unsaved Kenkey");
  const name = await until(() => [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Name"))?.querySelector("input"));
  name.focus();
  stopAwake();
  // The idle lock comes a minute after the last input.
  const locked = await until(() => dialogNow("Screen locked"), 120000);
  await shot("backoffice-locked", { backOfficeBeneath: dialogNow("Back office") !== null, focusInBackOffice: dialogNow("Back office")?.contains(document.activeElement) ?? false });

  // The test typed at the lock (in the window, with the X server's keys): none of it reached the name.
  await pad(locked, "7639", "Unlock");
  await gone("Screen locked");
  await painted();
  await shot("backoffice-unlocked", { backOffice: dialogNow("Back office") !== null, name: name.value, focused: document.activeElement === name });
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
