// Runs inside the lane's window. Sefi opens the till and closes it on a count of nothing, so the
// close asks a supervisor to sign the difference off. At each step it logs "test: step <name>:
// <what shows> | focus <the focused control>" and leaves the keys to the test, which types them
// through the X server: Enter at once on the empty approval, then code:PIN and Enter, then Enter
// on the Z report.
import { logLine } from "../../src/host/logLine";
import { click, keydown, openTill, painted, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`);
const focused = () => {
  const el = document.activeElement;
  return el instanceof HTMLInputElement ? `field ${el.closest("label")?.firstChild?.textContent?.trim()}` : (el?.textContent ?? "");
};

async function step(name: string, what: string) {
  await painted();
  logLine("INFO", `test: step ${name}: ${what} | focus ${focused()}`);
}

async function walk() {
  await openTill("101", "7639", LONG);
  const menu = await until(() => dialog("Shift menu") ?? void keydown("F10"), LONG);
  await click("Close shift", menu);
  await click("Submit count", menu);
  await until(() => menu.querySelector("h2")?.textContent === "Count differs from expected", LONG);
  await step("approval", "Count differs from expected");
  const missing = await until(() => [...menu.querySelectorAll('[role="alert"]')].find((a) => a.textContent?.startsWith("A supervisor must")), LONG);
  await step("empty", missing.textContent ?? "");
  const report = await until(() => menu.querySelector(".report h3"), LONG);
  await step("z-report", report.textContent ?? "");
  await until(() => dialog("Open shift"), LONG);
  logLine("INFO", "test: open shift after Done");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
