// Runs inside the lane's window while the test taps the supervisor's badge on the reader (the X
// server's keys): once into Butter 250g's barcodes in the back office, whose Save refuses it, and
// once on the selling screen, which adds nothing; between them a product's barcode read into
// Orvi's badge, whose Save refuses it. What each answered goes to the log as "test: "
// lines; after each answer it waits for Pause, the test's sign that its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, painted, pausePressed, until } from "./pageActions";

const query = <T,>(sql: string, params: unknown[] = []) =>
  (window as unknown as { __POS_IPC__: { invoke(c: string, a: object): Promise<T[]> } }).__POS_IPC__.invoke("db_query", { sql, params });
const badgeOfOrvi = async () => (await query<{ h: string }>("SELECT badge_uid_hash AS h FROM employee WHERE code = '102'"))[0]!.h;
const codesOfButter = async () => (await query<{ n: number }>("SELECT COUNT(*) AS n FROM product_code WHERE product_id = 'butter' AND deleted = 0"))[0]!.n;

/**
 * Resolves once the burst's Return has been handled and what it did painted. The field types the
 * burst's keys as they come and takes it back at its Return, so a change of its value says only
 * that the first key came: a Save pressed then would save half a code.
 */
function burstEnded(): Promise<void> {
  return new Promise((resolve) => {
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      window.removeEventListener("keyup", onKeyUp, { capture: true });
      void painted().then(resolve);
    };
    window.addEventListener("keyup", onKeyUp, { capture: true });
  });
}

async function walk() {
  await adminInBackOffice();
  const search = await until(() => document.querySelector<HTMLInputElement>('input[aria-label="Search products"]'));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search, "Butter");
  search.dispatchEvent(new Event("input", { bubbles: true }));
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Butter 250g")));
  (row as HTMLElement).click();
  const editor = await until(() => document.querySelector('[aria-label="Product editor"]'));
  const codes = await until(() => [...editor.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Barcodes"))?.querySelector("textarea"));
  await until(() => codes.value !== "");
  const held = codes.value;
  const before = await codesOfButter();
  codes.focus();
  await painted();
  const codesRead = burstEnded();
  logLine("INFO", "test: barcodes ready");

  await codesRead;
  const tookWhole = codes.value.split("\n").length === held.split("\n").length + 1;
  await click("Save", editor);
  const answer = await until(() => editor.querySelector('[role="alert"]')?.textContent);
  const shot = pausePressed();
  await painted();
  logLine("INFO", `test: barcodes took the badge on a line of its own: ${tookWhole}; Save answered: ${answer}; codes of Butter ${before} -> ${await codesOfButter()}`);
  await shot;

  await click("Staff");
  const orvi = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Orvi")));
  (orvi as HTMLElement).click();
  const staff = await until(() => document.querySelector('[aria-label="Employee editor"]'));
  const badge = await until(() => [...staff.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Badge"))?.querySelector("input"));
  const badgeBefore = await badgeOfOrvi();
  badge.focus();
  await painted();
  const badgeRead = burstEnded();
  logLine("INFO", "test: badge ready");
  await badgeRead;
  await click("Save", staff);
  const refused = await until(() => staff.querySelector('[role="alert"]')?.textContent);
  const staffShot = pausePressed();
  await painted();
  logLine("INFO", `test: badge took ${badge.value}; Save answered: ${refused}; Orvi's badge kept: ${(await badgeOfOrvi()) === badgeBefore}`);
  await staffShot;

  await click("Sign out & close");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  await painted();
  logLine("INFO", "test: selling");
  const toast = await until(() => document.querySelector(".toast")?.textContent, 60000);
  const after = pausePressed();
  await painted();
  logLine("INFO", `test: selling answered: ${toast}; lines ${document.querySelectorAll(".ledger-row").length}`);
  await after;
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
