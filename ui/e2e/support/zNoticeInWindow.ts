// Runs inside the lane's window on a lane stopped after a Z close was stored, before its report
// showed. Sefi signs in; at the open-shift screen, which names the Z report, and at that report
// shown from there, it logs "test: shot <name>: <what it says>" and waits for Pause, which the test
// sends once its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { click, pad, painted, pausePressed, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);

async function shot(name: string, what: string) {
  await painted();
  const pressed = pausePressed();
  logLine("INFO", `test: shot ${name}: ${what}`);
  await pressed;
}

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  const card = await until(() => dialog("Open shift"), LONG);
  const notice = await until(() => card.querySelector('[role="status"]'), LONG);
  await shot("open-shift", notice.textContent ?? "");
  await click("Show Z report", card);
  const report = await until(() => dialog("Z report"), LONG);
  await shot("z-report", `${report.querySelector("h3")?.textContent} | focus ${document.activeElement?.textContent}`);
  await click("Back", report);
  await until(() => !dialog("Z report"), LONG);
  logLine("INFO", "test: back at the open-shift screen");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
