// Runs inside the lane's window for the test of the keys after an A4 print: it sells, asks for
// the A4 copy and then an X report's A4, and waits at each step for the test to press real keys
// of the X server. Each step it reaches goes to the log as a "test: " line.
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { logLine } from "../../src/host/logLine";
import { click, pad, painted, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const rows = () => document.querySelectorAll(".ledger-row").length;
const step = (text: string) => logLine("INFO", `test: ${text}`);

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  sendBurst(demoEan13(0));
  await until(() => rows() === 1);
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment")));
  await click("A4 copy", await until(() => dialog("Sale complete")));
  step("A4 copy asked");
  // The test's scan starts the next sale.
  await until(() => !dialog("Sale complete") && rows() === 1, 60000);
  step("the scan after the A4 copy added its line");

  keydown("F10");
  await click("X report", await until(() => dialog("Shift menu")));
  await click("Download PDF", await until(() => document.querySelector('[aria-label="X report"]') && dialog("Shift menu")));
  step("X report A4 asked");
  // The test's Tab and Enter press "Back".
  await until(() => dialog("Shift menu")?.querySelector("h2")?.textContent === "Shift", 60000);
  await click("Back to till");
  await painted();
  step("back at the till");
  await until(() => rows() === 2, 60000);
  step("the scan after the report's A4 added its line");

  // The refund screen lists the day's receipts from its date field, as it opens and on "Show this date".
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment")));
  await click("Next customer", await until(() => dialog("Sale complete")));
  keydown("F10");
  await click("Refund", await until(() => dialog("Shift menu")));
  const refund = await until(() => document.querySelector('[role="region"][aria-label="Refund"]'));
  const listed = () => refund.querySelectorAll("tbody tr").length;
  await until(() => listed() === 2);
  const field = [...refund.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Or business date"))!.querySelector("input")!;
  await click("Show this date", refund);
  await until(() => !refund.querySelector(".alert") && listed() === 2);
  await painted();
  step(`refund date ${field.value} lists ${listed()} receipts`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
