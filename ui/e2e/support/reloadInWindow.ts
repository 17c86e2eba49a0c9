// Runs inside the lane's window for the reload test: sells one item, has the demo card terminal
// approve part of it and takes part in cash, waits until the lane's checkpoint holds the cash
// taken, then loads the page again, as a person pressing reload does. The page loaded again runs
// no script: the test signs in there with the reader.
import { hostIpc } from "../../src/host/hostBridge";
import { logLine } from "../../src/host/logLine";
import { click, pad, sleep, until } from "./pageActions";

const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const chips = () => [...document.querySelectorAll(".tender-chip")].map((c) => c.textContent).join(" + ");
const query = async (sql: string) => (await hostIpc()!.invoke("db_query", { sql, params: [] })) as Array<Record<string, unknown>>;

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with", await until(() => dialog("Open shift"), 60000));
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  for (const key of [..."6031000000107", "Enter"]) keydown(key);
  await until(() => document.querySelector(".ledger-row"));
  await click("Demo tools");
  const tools = await until(() => document.querySelector('aside[aria-label="Demo tools"]'));
  await click("Partial", tools);
  await click("Close", tools);
  keydown("F9");
  await click("Card", await until(() => dialog("Take payment")));
  await until(() => chips() === "Card GH₵50.00 · partial" && dialog("Take payment"), 60000);
  await click("Other cash", dialog("Take payment")!);
  await until(() => dialog("Cash received"));
  for (const key of [..."2000", "Enter"]) keydown(key);
  await until(() => chips() === "Card GH₵50.00 · partial + Cash GH₵20.00");
  // The checkpoint is written after the screen shows the cash: the reload waits for it, as a
  // person's would come later.
  for (;;) {
    const [row] = await query("SELECT payload_json FROM cart_checkpoint");
    if (typeof row?.payload_json === "string" && row.payload_json.includes('"taken"')) break;
    await sleep(100);
  }
  logLine("INFO", "test: reloading with a card payment and cash taken");
  location.reload();
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
