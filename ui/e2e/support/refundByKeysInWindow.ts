// Runs inside the lane's window while the test works the refund screen with the X server's keys
// alone, from the receipt number to the refund done. The page sells three lines paid part in cash
// and part by card, opens the refund screen and says for which receipt; from then on it logs each
// move of the focus ("test: focus <n> <name>") and each refusal, for the test to press on from.
// Once a badge is read into the supervisor's field, and once the refund is done, it logs what
// shows and waits for Pause, the test's sign that its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { click, pad, painted, pausePressed, textOf, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const dialog = (name: string) => until(() => document.querySelector(`[role="dialog"][aria-label="${name}"]`));
const keydown = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
const nameOf = (el: Element) => el.getAttribute("aria-label") ?? el.closest("label")?.firstChild?.textContent?.trim() ?? textOf(el);

async function sellCashAndCard(): Promise<string> {
  for (let i = 0; i < 3; i++) {
    sendBurst(demoEan13(i));
    await until(() => document.querySelectorAll(".ledger-row").length === i + 1);
  }
  keydown("F9");
  await click("Other cash", await dialog("Take payment"));
  const received = await dialog("Cash received");
  for (const key of "2000") await click(key, received);
  await click("Confirm", received);
  await click("Card", await dialog("Take payment"));
  const done = await dialog("Sale complete");
  const receiptNo = /Receipt (\S+)$/.exec(done.querySelector("p")?.textContent ?? "")![1]!;
  await click("Next customer", done);
  return receiptNo;
}

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  await click("Open shift with");
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  const receiptNo = await sellCashAndCard();
  await until(() => document.body.textContent?.includes("Ready for the next customer"));
  keydown("F10");
  await click("Refund", await dialog("Shift menu"));
  const screen = await until(() => document.querySelector('[role="region"][aria-label="Refund"]'));
  const number = await until(() => screen.querySelector<HTMLInputElement>('input[placeholder="L01-20261124-000123"]'));
  await until(() => document.activeElement === number);

  let moves = 0;
  document.addEventListener("focusin", (e) => logLine("INFO", `test: focus ${++moves} ${nameOf(e.target as Element)}`));
  const refusals = new Set<string>();
  new MutationObserver(() => {
    for (const alert of screen.querySelectorAll('[role="alert"]')) {
      const text = alert.textContent ?? "";
      if (!refusals.has(text)) logLine("INFO", `test: refused: ${text}`);
      refusals.add(text);
    }
  }).observe(screen, { childList: true, subtree: true, characterData: true });
  await painted();
  logLine("INFO", `test: refund open for ${receiptNo}`);
  await until(() => number.value === receiptNo, 60000);
  logLine("INFO", "test: number typed");

  const holder = await until(() => screen.querySelector(".badge-holder")?.textContent, 120000);
  const foot = screen.querySelector(".refund-commit")!.getBoundingClientRect();
  const payBack = [...screen.querySelectorAll("button")].find((b) => b.textContent === "As paid")!.getBoundingClientRect();
  const shot = pausePressed();
  await painted();
  const notice = screen.querySelector(".refund-commit .notice-amber")?.textContent;
  logLine("INFO", `test: badge read: ${holder}; ${notice}; Pay back by in view above the foot: ${payBack.top >= 0 && payBack.bottom <= foot.top}`);
  await shot;

  const done = await until(() => screen.querySelector(".okmsg")?.textContent, 120000);
  const after = pausePressed();
  await painted();
  logLine("INFO", `test: done: ${done}; focus on ${nameOf(document.activeElement ?? document.body)}`);
  await after;
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
