// Runs inside the lane's window for the full-disk test: it walks to Log out on the open-shift screen,
// opens the till, walks to Log out in the shift menu, to Lock screen, to Switch cashier and to a
// sign-in, sells by card, and walks to a Z close and to a card refund of that sale. Where the test
// fills the disk, and again where it takes its shot and gives the space back, it says "test: ready
// <step>" with what the screen shows, and waits for the test's Pause. The claim of the refund, stored before the terminal is
// asked, is answered to the page only after the test filled the disk.
import { demoEan13 } from "../../src/core/seed/seedLaneDatabase";
import { logLine } from "../../src/host/logLine";
import { claimsStored, holdRefundClaims, releaseClaim } from "./heldClaims";
import { click, fill, keydown, pad, painted, pausePressed, until } from "./pageActions";
import { sendBurst } from "./wedgeBurst";

const say = (what: string) => logLine("INFO", `test: ${what}`);
const dialog = (name: string) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const alerts = (root: ParentNode) => [...root.querySelectorAll('[role="alert"]')].map((a) => a.textContent).join(" | ");
const selling = () => document.body.textContent?.includes("Ready for the next customer");

/** Says the step, and what the screen shows, once painted; then waits for the test's Pause. */
async function ready(step: string, shows = "") {
  await painted();
  const go = pausePressed();
  say(`ready ${step}${shows && `: ${shows}`}`);
  await go;
}

/** The shift menu, F10 pressed until it opens: the lane's keys listen from just after the screen shows. */
const shiftMenu = () =>
  until(() => {
    const menu = dialog("Shift menu");
    if (!menu) document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", bubbles: true }));
    return menu;
  });

async function walk() {
  await pad("101", "Next");
  await pad("7639", "Sign in");
  const opening = await until(() => dialog("Open shift"));
  await ready("to log out at the open shift on a full disk");
  await click("Log out", opening);
  await until(() => opening.querySelector('[role="alert"]'));
  await ready("open-shift log-out refused", alerts(opening));
  await click("Open shift with");
  await until(selling);

  const menu = await shiftMenu();
  await ready("to log out in the shift menu on a full disk");
  await click("Log out", menu);
  await until(() => menu.querySelector('[role="alert"]'));
  await ready("shift-menu log-out refused", alerts(menu));
  await ready("to lock on a full disk");
  await click("Lock screen", menu);
  const refusedLock = await until(() => dialog("Screen locked"));
  await until(() => refusedLock.querySelector('[role="alert"]'));
  await ready("lock refused", alerts(refusedLock));
  // The PIN on the lock's own pad: the till's keypad lies beneath it.
  for (const key of [..."7639", "Unlock"]) await click(key, refusedLock);
  await until(() => !dialog("Screen locked"));

  await click("Lock screen", menu);
  const lock = await until(() => dialog("Screen locked"));
  await ready("to switch on a full disk");
  await click("Switch cashier", lock);
  await until(() => lock.querySelector('[role="alert"]'));
  await ready("switch refused", alerts(lock));
  await click("Switch cashier", lock);
  const signIn = await until(() => dialog("Sign in"));
  await pad("101", "Next");
  await ready("to sign in on a full disk");
  await pad("7639", "Sign in");
  await until(() => signIn.querySelector('[role="alert"]'));
  await ready("sign-in refused", alerts(signIn));
  await pad("7639", "Sign in");
  await until(selling);

  sendBurst(demoEan13(2));
  await until(() => document.querySelectorAll(".ledger-row").length === 1);
  keydown("F9");
  await click("Card", await until(() => dialog("Take payment")));
  const sold = await until(() => dialog("Sale complete"));
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec(sold.textContent ?? "")![1]!;
  await click("Next customer", sold);

  const closing = await shiftMenu();
  await click("Close shift", closing);
  await click("Submit count", closing);
  await until(() => closing.textContent?.includes("Count differs from expected"));
  await fill("Supervisor code:PIN or badge", "900:9175");
  await ready("to close on a full disk");
  await click("Approve and close", closing);
  await until(() => closing.querySelectorAll('[role="alert"]').length === 2);
  await ready("z refused", alerts(closing));
  await click("Approve and close", closing);
  say(`z closed: ${(await until(() => closing.querySelector(".report h3"))).textContent}`);
  await click("Done", closing);
  await click("Open shift with");
  await until(selling);

  await click("Refund", await shiftMenu());
  const screen = await until(() => document.querySelector('[role="region"][aria-label="Refund"]'));
  await fill("Receipt number", receiptNo);
  await click("Find receipt", screen);
  (await until(() => screen.querySelector<HTMLInputElement>('input[aria-label^="Return "]'))).click();
  await click("Wrong item", screen);
  await fill("Supervisor code:PIN or badge", "900:9175");
  holdRefundClaims();
  await click("Refund GH₵", screen);
  await until(() => claimsStored() === 1);
  await ready("to answer on a full disk");
  releaseClaim();
  const card = await until(() => {
    const shown = screen.querySelector('[aria-label="Refund not settled"]');
    return shown?.querySelector('[role="alert"]') ? shown : null;
  });
  await ready("refund refused", `${alerts(card)} | ${card.textContent}`);
  await fill("Supervisor code:PIN or badge", "900:9175");
  await click("Paid back GH₵", card);
  say(`refund done: ${(await until(() => screen.querySelector('[role="status"]'))).textContent}`);
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
