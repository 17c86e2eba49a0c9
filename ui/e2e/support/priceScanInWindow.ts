// Runs inside the lane's window while the test types with the X server's keys: an admin opens a
// product in the back office, and the test types a barcode into its selling price, once after
// 12.00 and once over the selected price, then reads a reader's burst of six digits and Enter
// into it. Where the field is, what the editor then said, whether Save waits, and what the
// database then holds go to the log as "test: " lines.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, onScreen, painted, pausePressed, until } from "./pageActions";

const editor = () => document.querySelector('[aria-label="Product editor"]');
const alertText = () => editor()?.querySelector('[role="alert"]')?.textContent ?? null;

async function written(): Promise<string> {
  const rows = await (window as unknown as { __POS_IPC__: { invoke(c: string, a: object): Promise<{ prices: number; audits: number }[]> } }).__POS_IPC__.invoke(
    "db_query",
    { sql: "SELECT (SELECT COUNT(*) FROM price) AS prices, (SELECT COUNT(*) FROM audit_log) AS audits", params: [] },
  );
  return `prices ${rows[0]!.prices}, audit rows ${rows[0]!.audits}`;
}

/** Opens the product afresh (which puts its price back) and says where the test types. */
async function openProduct(round: string) {
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Jasmine")));
  (row as HTMLElement).click();
  const price = await until(() => [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Selling price"))?.querySelector("input"));
  await until(() => price.value !== "" && alertText() === null);
  await painted();
  logLine("INFO", `test: ${round}: price field at ${onScreen(price)}`);
  return price;
}

async function walk() {
  await adminInBackOffice();
  const search = await until(() => document.querySelector<HTMLInputElement>('input[aria-label="Search products"]'));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search, "Jasmine");
  search.dispatchEvent(new Event("input", { bubbles: true }));
  const before = await written();

  const rounds = [
    ["after 12.00", "12.006031000137117"],
    ["over the price", "6031000137117"],
  ];
  for (const [round, typed] of rounds) {
    const price = await openProduct(round!);
    // The window's keys reach the page after xdotool has sent them: Save waits for all of them.
    await until(() => price.value === typed, 60000);
    logLine("INFO", `test: ${round}: typed ${price.value}`);
    await until(alertText, 60000);
    const shot = pausePressed();
    await painted();
    const save = [...editor()!.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
    logLine("INFO", `test: ${round}: answered: ${alertText()}; Save disabled: ${save.disabled}; field refused: ${price.getAttribute("aria-invalid")}`);
    await shot;
  }
  const price = await openProduct("burst");
  const held = price.value;
  const notice = () => document.querySelector(".notice-amber")?.textContent ?? "none";
  // Read as a burst, it says so; the price it held and holds then are told.
  await until(() => notice() !== "none", 60000);
  const shot = pausePressed();
  await painted();
  logLine("INFO", `test: burst: price ${held} -> ${price.value}; notice ${notice()}`);
  await shot;
  logLine("INFO", `test: before ${before}; after ${await written()}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
