// Runs inside the lane's window: an admin opens Jasmine Rice in the back office and types a cost
// price; meanwhile another page changes the product's receipt name; Save is refused. What the
// editor said and kept, and what the database then holds, go to the log as "test: " lines, the
// refusal shown until the test has taken its screenshot.
import { IpcDatabaseClient } from "../../src/core/db/ipcDatabaseClient";
import type { HalBridge } from "../../src/host/halBridge";
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, fill, painted, pausePressed, until } from "./pageActions";

const db = new IpcDatabaseClient((window as unknown as { __POS_IPC__: Pick<HalBridge, "invoke"> }).__POS_IPC__);
const editor = () => document.querySelector('[aria-label="Product editor"]')!;
const field = (label: string) => [...editor().querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;

async function walk() {
  await adminInBackOffice();
  await fill("Search products", "Jasmine");
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Jasmine Rice 5kg")));
  (row as HTMLElement).click();
  await until(() => editor()?.querySelector("h3")?.textContent === "Jasmine Rice 5kg");
  await fill("Cost price", "70.00");
  // Another page's save of the same product, as its batch writes it.
  await db.batch([{ sql: "UPDATE product SET receipt_name = 'Rice other page', version = version + 1 WHERE sku = 'RICE5'", params: [] }]);
  await click("Save", editor());
  const refused = await until(() => editor().querySelector('[role="alert"]')?.textContent, 60000);
  field("Cost price").scrollIntoView({ block: "center" });
  const shot = pausePressed();
  await painted();
  logLine("INFO", `test: refused: ${refused}; cost kept: ${field("Cost price").value}`);
  await shot;
  const [stored] = await db.all<{ receipt_name: string; cost_price: number | null }>("SELECT receipt_name, cost_price FROM product WHERE sku = 'RICE5'");
  logLine("INFO", `test: stored: ${stored!.receipt_name}, cost ${stored!.cost_price}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
