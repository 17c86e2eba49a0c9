// Runs inside the lane's window while the test types on "Sale complete" with the X server's keys
// and reads Cola with its reader. The sale on screen is paid exact, which leaves the focus on "Next
// customer", and the walk logs "test: ready <step>: paid <total>". In each of five rounds the test
// types 3 and ×, and the walk logs what the entry holds then ("quantity <round>: …"); the test
// reads Cola, and the walk logs the next sale's line and the toasts of the round (in the first
// round as a shot step, held until the test's Pause), then pays that sale. Then a code typed and Enter ("code: …"), and Enter alone ("enter: …").
import { logLine } from "../../src/host/logLine";
import { click, keydown, openTill, painted, pausePressed, sellRice, textOf, toastsFromNow, until } from "./pageActions";

const LONG = 120000;
const say = (what: string) => logLine("INFO", `test: ${what}`);
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const rows = () => [...document.querySelectorAll(".ledger-row")];
const toasts = toastsFromNow();

/** Pays the sale on screen exact; answers the total "Sale complete" shows once it holds the focus. */
async function payExact(): Promise<string> {
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment"), LONG));
  const done = await until(() => dialog("Sale complete"), LONG);
  await until(() => done.contains(document.activeElement), LONG);
  await painted();
  return done.querySelector("p")?.textContent?.match(/Total (\S+)/)?.[1] ?? "no total";
}

/** The first line of the next sale, once it shows, with the toasts said since `from`. */
async function nextLine(from: number): Promise<string> {
  const line = await until(() => !dialog("Sale complete") && rows()[0], LONG);
  await painted();
  return `${textOf(line)} | ${rows().length} line(s) | toasts ${toasts.slice(from).join(" / ") || "none"}`;
}

async function walk() {
  await openTill("101", "7639");
  await sellRice();
  let paid = await payExact();
  for (let round = 1; round <= 5; round++) {
    const from = toasts.length;
    say(`ready ${round}: paid ${paid}`);
    // What × did: the quantity waiting for the item, or what the lane said instead.
    const quantity = await until(() => document.querySelector(".multiplier")?.getAttribute("aria-label") ?? toasts[from], LONG);
    await painted();
    say(`quantity ${round}: ${quantity}`);
    const line = await nextLine(from);
    if (round > 1) say(`line ${round}: ${line}`);
    else {
      // Held for the test's screenshot of the next sale, until its Pause.
      const shot = pausePressed();
      say(`shot line ${round}: ${line}`);
      await shot;
    }
    paid = await payExact();
  }
  const from = toasts.length;
  say(`ready code: paid ${paid}`);
  say(`code: ${await nextLine(from)}`);
  paid = await payExact();
  say(`ready enter: paid ${paid}`);
  await until(() => !dialog("Sale complete") && document.body.textContent?.includes("Ready for the next customer"), LONG);
  await painted();
  say(`enter: ${dialog("Sale complete") ? "Sale complete" : "next customer"}, ${rows().length} line(s)`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
