// Runs inside the lane's window while the test clicks the first line of a sale and, 0-30 ms after
// the click, presses F3, Enter or Tab with the X server's keys. Each round sells three items, logs
// "test: ready <key> <gap>: row at <x y>" and then what the key did once it has, as
// "test: <key> <gap>: …": F3 the lines voided, Enter the line selected and the step it opened, Tab
// where the focus went. The sale is then paid, for the next round to start a new one.
import { logLine } from "../../src/host/logLine";
import { click, onScreen, openTill, pad, painted, textOf, until } from "./pageActions";

const say = (what: string) => logLine("INFO", `test: ${what}`);
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const rows = () => [...document.querySelectorAll<HTMLElement>(".ledger-row")];
const lineNumbers = (which: (row: HTMLElement) => boolean) =>
  rows()
    .flatMap((row, i) => (which(row) ? [i + 1] : []))
    .join(" ") || "none";

/** Resolves once the key named as the browser names it has gone down, and its own action has run. */
const pressed = (key: string) =>
  new Promise<void>((done) =>
    window.addEventListener("keydown", function down(e) {
      if (e.key !== key) return;
      window.removeEventListener("keydown", down, true);
      setTimeout(done);
    }, true),
  );

const OUTCOMES: Record<string, () => Promise<string>> = {
  F3: async () => {
    await until(() => rows().some((row) => row.classList.contains("voided")));
    return `voided ${lineNumbers((row) => row.classList.contains("voided"))}`;
  },
  Return: async () => {
    const opened = await until(() => dialog("Take payment"));
    return `selected ${lineNumbers((row) => row.getAttribute("aria-pressed") === "true")}, ${opened.getAttribute("aria-label")} open`;
  },
  Tab: async () => {
    await pressed("Tab");
    await painted();
    const at = document.activeElement;
    return `selected ${lineNumbers((row) => row.getAttribute("aria-pressed") === "true")}, focus on ${at instanceof HTMLElement ? textOf(at) : "nothing"}`;
  },
};

/** The first demo product (GH₵95.00) keyed in on the pad: one line more on the sale. */
async function sellOnThePad() {
  const lines = rows().length;
  await pad("6031000000107", "Enter");
  await until(() => rows().length > lines);
}

async function round(key: string, gap: number) {
  for (let i = 0; i < 3; i++) await sellOnThePad();
  await painted();
  const name = `${key} ${gap}`;
  const outcome = OUTCOMES[key]!();
  say(`ready ${name}: row at ${onScreen(rows()[0]!)}`);
  say(`${name}: ${await outcome}`);
  if (!dialog("Take payment")) await click("Pay");
  await click("Exact", await until(() => dialog("Take payment")));
  await click("Next customer", await until(() => dialog("Sale complete")));
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
}

async function walk() {
  await openTill("999", "7294");
  for (const gap of [0, 10, 20, 30]) for (const key of Object.keys(OUTCOMES)) await round(key, gap);
  say("walk done");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
