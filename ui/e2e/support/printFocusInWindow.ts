// Runs inside the lane's window for the test of the keys after an A4 print: it sells and shows
// the A4 copy's button, or an X report's A4 button, for the test to click, and waits at each step
// for the test to press real keys of the X server. Each step it reaches goes to the log as a
// "test: " line.
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { logLine } from "../../src/host/logLine";
import { buttonStarting, click, pad, painted, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const rows = () => document.querySelectorAll(".ledger-row").length;
const step = (text: string) => logLine("INFO", `test: ${text}`);

/** Logs where the button is on screen once it has painted, for the test to click it with the X server's pointer. */
async function clickable(text: string, root: ParentNode) {
  const button = await until(() => buttonStarting(text, root));
  await painted();
  const r = button.getBoundingClientRect();
  step(`${text} at ${Math.round(window.screenX + r.left + r.width / 2)} ${Math.round(window.screenY + r.top + r.height / 2)}`);
}

async function openTill() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
}

/** A cash sale of the first demo product; the sale-complete step stays up. */
async function sellOne() {
  sendBurst(demoEan13(0));
  await until(() => rows() === 1);
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment")));
  return until(() => dialog("Sale complete"));
}

async function afterCopy() {
  await openTill();
  await clickable("A4 copy", await sellOne());
  // The test's scan starts the next sale.
  await until(() => !dialog("Sale complete") && rows() === 1, 60000);
  step("the scan after the A4 copy added its line");

  // The refund screen lists the day's receipts from its date field, as it opens and on "Show this date".
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment")));
  await click("Next customer", await until(() => dialog("Sale complete")));
  keydown("F10");
  await click("Refund", await until(() => dialog("Shift menu")));
  const refund = await until(() => document.querySelector('[role="region"][aria-label="Refund"]'));
  const listed = () => refund.querySelectorAll("tbody tr").length;
  await until(() => listed() === 2, 45000);
  const field = [...refund.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Or business date"))!.querySelector("input")!;
  await click("Show this date", refund);
  await until(() => !refund.querySelector(".alert") && listed() === 2);
  await painted();
  step(`refund date ${field.value} lists ${listed()} receipts`);
}

async function afterReport() {
  await openTill();
  await click("Next customer", await sellOne());
  keydown("F10");
  await click("X report", await until(() => dialog("Shift menu")));
  await clickable("Download PDF", await until(() => document.querySelector('[aria-label="X report"]') && dialog("Shift menu")));
  // The test's Tab and Enter press "Back".
  await until(() => dialog("Shift menu")?.querySelector("h2")?.textContent === "Shift", 60000);
  await click("Back to till");
  await painted();
  step("back at the till");
  await until(() => rows() === 1, 60000);
  step("the scan after the report's A4 added its line");
}

// One print per window: the test names the walk.
const walk = (globalThis as { printFocusWalk?: string }).printFocusWalk === "report" ? afterReport : afterCopy;
walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
