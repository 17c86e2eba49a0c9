// Runs inside the lane's window: the admin saves the till settings in the back office (the card
// terminal switched off), and the page starts again with them. The page loaded again runs no
// script: the test reads what its sign-in says in the log, and looks at it.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, until } from "./pageActions";

async function walk() {
  await adminInBackOffice();
  await click("Till settings", await until(() => document.querySelector('nav[aria-label="Back office sections"]')));
  const card = await until(() => [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Card terminal (connected)")));
  card.querySelector("input")!.click();
  await click("Save and restart till");
  logLine("INFO", "test: till settings saved");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
