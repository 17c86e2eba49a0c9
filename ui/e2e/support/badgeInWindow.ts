// Runs inside the lane's window for the badge sign-in test, which clicks with the X server's
// pointer: once the sign-in card has painted it logs where its badge field is on screen, and
// once the open-shift screen has painted, where its "Open shift with" button is.
import { logLine } from "../../src/host/logLine";
import { buttonStarting, onScreen, painted, until } from "./pageActions";

async function walk() {
  const field = await until(() => document.querySelector('[role="dialog"][aria-label="Sign in"] input[placeholder="Tap badge…"]'));
  await painted();
  logLine("INFO", `test: badge field at ${onScreen(field)}`);
  const open = await until(() => buttonStarting("Open shift with"), 60000);
  await painted();
  logLine("INFO", `test: open shift button at ${onScreen(open)}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
