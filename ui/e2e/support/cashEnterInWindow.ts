// Runs inside the lane's window for the test of Enter on the cash step, whose keys and clicks come
// from the X server. Each round sells the rice (GH₵95.00), opens "Cash received" and logs where its
// "1" key and its amount are; the test presses there, types GH₵100.00 and Enter. The round logs
// when the shift menu shows over the step and goes, and the change the completed sale gives.
import { logLine } from "../../src/host/logLine";
import { click, keydown, onScreen, openTill, painted, sellRice, until } from "./pageActions";

const LONG = 120000;
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const say = (what: string) => logLine("INFO", `test: ${what}`);
const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "nothing";

async function walk() {
  await openTill("101", "7639");
  for (let round = 1; ; round++) {
    await sellRice();
    keydown("F9");
    await click("Other cash", await until(() => dialog("Take payment"), LONG));
    const cash = await until(() => dialog("Cash received"), LONG);
    await until(() => cash.contains(document.activeElement));
    await painted();
    const one = [...cash.querySelectorAll("button")].find((b) => b.textContent === "1")!;
    say(`ready ${round}: one ${onScreen(one)} amount ${onScreen(cash.querySelector(".due")!)} focus ${focused()}`);
    if ((await until(() => dialog("Shift menu") ?? dialog("Sale complete"), LONG)) === dialog("Shift menu")) {
      await painted();
      say(`menu ${round} shown`);
      await until(() => !dialog("Shift menu"), LONG);
      await painted();
      say(`menu ${round} gone: ${cash.querySelector(".due")?.textContent}`);
    }
    const done = await until(() => dialog("Sale complete"), LONG);
    await painted();
    say(`paid ${round}: ${done.querySelector(".change")?.textContent ?? "no change shown"}`);
    await click("Next customer", done);
  }
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; focus ${focused()}`));
