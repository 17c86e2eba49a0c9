// Runs inside the window of a lane made live: its administrator opens Staff in the back office, and
// the page says what the "PIN set" column shows for each employee.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, painted, until } from "./pageActions";
import { STORE_PINS } from "./storePins";

async function walk() {
  await adminInBackOffice(undefined, STORE_PINS["999"]);
  await click("Staff", await until(() => document.querySelector('nav[aria-label="Back office sections"]')));
  const rows = await until(() => {
    const found = [...document.querySelectorAll<HTMLTableRowElement>('table[aria-label="Staff"] tbody tr')];
    return found.length === Object.keys(STORE_PINS).length && found;
  });
  await painted();
  const shown = rows.map((r) => `${r.cells[0]!.textContent} ${r.cells[r.cells.length - 1]!.textContent}`);
  logLine("INFO", `test: PIN set: ${shown.join(", ")}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
