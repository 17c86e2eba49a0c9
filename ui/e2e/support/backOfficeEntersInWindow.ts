// Runs inside the lane's window while the test presses Enter twice with the X server's keys on four
// back-office buttons: a product's Save with nothing changed, Deactivate, a staff Save and the store
// details' Save. The page focuses each button and logs "test: ready <round>"; once both Enters
// have gone down it makes a change of its own by a click, which is written after anything the
// second Enter had sent, and logs how long after the first press's answer showed the second Enter
// went down, and what was written. On the open-shift screen first, and after Deactivate, it waits
// for Pause, the test's sign that its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { adminInBackOffice, click, fill, painted, pausePressed, sleep, until } from "./pageActions";

const query = <T,>(sql: string, params: unknown[] = []) =>
  (window as unknown as { __POS_IPC__: { invoke(c: string, a: object): Promise<T[]> } }).__POS_IPC__.invoke("db_query", { sql, params });
const said = () => [...document.querySelectorAll('[role="status"]')].map((s) => s.textContent ?? "");
const button = (text: string) => until(() => [...document.querySelectorAll<HTMLButtonElement>(".workspace button")].find((b) => b.textContent === text && !b.disabled));
const lastSeq = async () => (await query<{ seq: number }>("SELECT COALESCE(MAX(seq), 0) AS seq FROM audit_log"))[0]!.seq;
const actionsSince = async (seq: number) => (await query<{ action: string }>("SELECT action FROM audit_log WHERE seq > ? ORDER BY seq", [seq])).map((r) => r.action);
/** The audit entries after `seq`, once there are at least `n`, joined by blanks. */
async function written(seq: number, n: number): Promise<string> {
  for (;;) {
    const actions = await actionsSince(seq);
    if (actions.length >= n) return actions.join(" ");
    await sleep(100);
  }
}

/**
 * Focuses `press`, says the round is ready, and resolves once the test's two Enters have gone down
 * and the page has handled them: with how long after `answer` showed the second one went down.
 */
async function twoEnters(round: string, press: string, answer: string): Promise<number> {
  let answered: number | null = null;
  const watch = new MutationObserver(() => {
    if (answered === null && said().includes(answer)) answered = performance.now();
  });
  watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  const second = new Promise<number>((done) => {
    let enters = 0;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Enter" || e.repeat || ++enters < 2) return;
      removeEventListener("keydown", onKey, true);
      const at = performance.now();
      // Its keyup, and whatever a click it made did at once, come before this.
      setTimeout(() => void painted().then(() => done(at)), 0);
    };
    addEventListener("keydown", onKey, true);
  });
  (await button(press)).focus();
  await painted();
  logLine("INFO", `test: ready ${round}`);
  const at = await second;
  await until(() => answered !== null, 60000);
  watch.disconnect();
  return Math.round(at - answered!);
}

/** A count the reader refuses on the open-shift screen, held for the test's screenshot, then put right. */
async function refusedCount() {
  await until(() => document.querySelector('[role="dialog"][aria-label="Open shift"]'), 60000);
  await fill("GH₵50 count", "5,50");
  const open = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Open shift with")));
  await painted();
  const shot = pausePressed();
  logLine("INFO", `test: open shift refused: ${open.textContent}; disabled ${open.disabled}`);
  await shot;
  await fill("GH₵50 count", "4");
}

async function walk() {
  await adminInBackOffice(refusedCount);
  await fill("Search products", "Meat Pie");
  const row = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Meat Pie")));
  (row as HTMLElement).click();

  let mark = await lastSeq();
  let gap = await twoEnters("product save", "Save", "Saved. The till uses the new details immediately.");
  await fill("Selling price", "12.50");
  (await button("Save")).click();
  logLine("INFO", `test: product save: gap ${gap}; ${await written(mark, 2)}`);

  mark = await lastSeq();
  gap = await twoEnters("deactivate", "Deactivate", "Product deactivated (cannot be sold).");
  const shown = (await button("Reactivate")).textContent;
  (await button("Save")).click();
  const entries = await written(mark, 2);
  // Held here until the test has taken its screenshot.
  const shot = pausePressed();
  logLine("INFO", `test: deactivate: gap ${gap}; shows ${shown}; ${entries}`);
  await shot;

  await click("Staff");
  const orvi = await until(() => [...document.querySelectorAll("tr.clickable")].find((r) => r.textContent?.includes("Orvi")));
  (orvi as HTMLElement).click();
  mark = await lastSeq();
  gap = await twoEnters("staff save", "Save", "Saved.");
  await fill("First name", "Orvi A.");
  (await button("Save")).click();
  logLine("INFO", `test: staff save: gap ${gap}; ${await written(mark, 2)}`);

  await click("Store details & logo");
  mark = await lastSeq();
  gap = await twoEnters("store save", "Save", "Saved. New receipts and documents use these details.");
  await fill("Phone", "+233 30 000 0000");
  (await button("Save")).click();
  logLine("INFO", `test: store save: gap ${gap}; ${await written(mark, 2)}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
