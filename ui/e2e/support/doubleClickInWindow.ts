// Runs inside the lane's window while the test double-clicks with the X server's pointer: an admin
// opens Meat Pie in the back office and fills in a count of 40, then a write-off of 2, then a new
// price of 13.50, and the test double-clicks Record, Record and Save. Where each button is, what
// each double click answered and what the database then holds go to the log as "test: " lines.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, fill, onScreen, painted, pausePressed, until } from "./pageActions";

const editor = () => document.querySelector('[aria-label="Product editor"]');
const said = () => editor()?.querySelector('[role="status"]')?.textContent ?? null;
const onHand = () => [...(editor()?.querySelectorAll("h4") ?? [])].find((h) => h.textContent?.startsWith("Stock · on hand"))?.textContent;

const query = <T,>(sql: string, params: unknown[] = []) =>
  (window as unknown as { __POS_IPC__: { invoke(c: string, a: object): Promise<T[]> } }).__POS_IPC__.invoke("db_query", { sql, params });

/**
 * Says where `press` is, and a spot beside it where a click does nothing: the test clicks there
 * first, so a round's double click is never counted on from the last round's at the same place.
 * Then waits for the double click's answer and the list read after it, and for the test's screenshot.
 */
async function doubleClicked(round: string, press: string, answer: string, shown: () => boolean) {
  const target = await until(() => [...editor()!.querySelectorAll("button")].find((b) => b.textContent === press));
  // The stock block sits below the editor's fold at 1366 x 768: scrolled to, as a person would.
  target.scrollIntoView({ block: "center" });
  await painted();
  const idle = [...editor()!.querySelectorAll("h4")].find((h) => h.textContent?.startsWith("Stock · on hand"))!;
  logLine("INFO", `test: ${round}: ${press} at ${onScreen(target)}, idle at ${onScreen(idle)}`);
  await until(() => said() === answer && shown(), 60000);
  const shot = pausePressed();
  await painted();
  logLine("INFO", `test: ${round}: answered: ${said()}; ${onHand()}`);
  await shot;
}

async function walk() {
  await adminInBackOffice();
  await fill("Search products", "Meat Pie");
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Meat Pie")));
  (row as HTMLElement).click();
  const pie = (await query<{ id: string }>("SELECT id FROM product WHERE name = 'Meat Pie'"))[0]!.id;

  await fill("Counted on shelf", "40");
  await fill("Note", "shelf count");
  await doubleClicked("count", "Record", "Stock +40 recorded.", () => onHand() === "Stock · on hand 40");

  await click("Write off (waste)");
  await fill("Quantity wasted", "2");
  await fill("Note", "dropped");
  await doubleClicked("write-off", "Record", "Stock -2 recorded.", () => onHand() === "Stock · on hand 38");

  await fill("Selling price", "13.50");
  const listed = () => [...document.querySelectorAll("tr.clickable")].some((r) => r.textContent?.includes("GH₵13.50"));
  await doubleClicked("price", "Save", "Saved. The till uses the new details immediately.", listed);

  const [held] = await query<{ stock: number; prices: number }>(
    "SELECT (SELECT SUM(qty_delta_milli) FROM stock_movement WHERE product_id = ?) AS stock, (SELECT COUNT(*) FROM price WHERE product_id = ?) AS prices",
    [pie, pie],
  );
  const entries = await query<{ action: string }>("SELECT action FROM audit_log WHERE entity_id = ? ORDER BY seq", [pie]);
  logLine("INFO", `test: stock ${held!.stock}, price rows ${held!.prices}, entries ${entries.map((e) => e.action).join(" ")}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
