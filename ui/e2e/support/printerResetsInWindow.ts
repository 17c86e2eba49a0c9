// Runs inside the lane's window for the test of a printer address where every connection is reset:
// it opens the till, waits for the printer chip to say Down, sells, and waits for the chip to say
// the printer answers again (the test lets it), then reprints. Each step goes to the log as a
// "test: " line, the last with every state the chip showed from the till's opening on.
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { logLine } from "../../src/host/logLine";
import { click, keydown, pad, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const step = (text: string) => logLine("INFO", `test: ${text}`);
const chip = () => document.querySelector('[aria-label^="Printer: "]')?.getAttribute("aria-label") ?? null;
const badges = (root: Element) => [...root.querySelectorAll(".badge")].map((b) => b.textContent ?? "");

/** Every state the printer chip shows from now on, each change once. */
function chipStates(): string[] {
  const seen: string[] = [];
  const look = () => {
    const now = chip();
    if (now !== null && seen.at(-1) !== now) seen.push(now);
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-label"] });
  look();
  return seen;
}

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  const seen = chipStates();
  await until(() => chip() === "Printer: Down");
  step("the chip says Printer: Down");

  sendBurst(demoEan13(0));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  keydown("F9");
  await click("Exact", await until(() => dialog("Take payment")));
  const done = await until(() => dialog("Sale complete"));
  const said = await until(() => badges(done).find((b) => b.startsWith("Printer ")));
  step(`the sale says ${said}`);

  await until(() => chip() === "Printer: OK", 120000);
  step(`the chip showed ${seen.join(", ")}`);
  await click("Reprint", done);
  await until(() => badges(done).includes("Receipt printed"));
  step("the reprint says Receipt printed");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
