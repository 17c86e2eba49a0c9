// Runs inside the lane's window on a lane an earlier release made with long texts holding a line
// separator and a direction control (laneMadeBefore.test.ts). At the sign-in screen and at the
// selling screen with a sale on it, it logs "test: shot <name>: <what it shows>" and waits for
// Pause, which the test sends once its screenshot is taken.
import { logLine } from "../../src/host/logLine";
import { openTill, painted, pausePressed, sellRice, until } from "./pageActions";

const LONG = 120000;
const UNSHOWN = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u2028-\u202e\u2066-\u2069]/;

async function shot(name: string, what: string) {
  await painted();
  const pressed = pausePressed();
  const clean = UNSHOWN.test(document.body.innerText) ? "unshown characters on screen" : "no unshown characters";
  logLine("INFO", `test: shot ${name}: ${what} | ${clean}`);
  await pressed;
}

/** Whether `a` ends left of where `b` starts, and `b` within the window. */
const beside = (a: Element, b: Element) =>
  a.getBoundingClientRect().right <= b.getBoundingClientRect().left && b.getBoundingClientRect().right <= window.innerWidth;

async function walk() {
  const next = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Next"), LONG);
  const sub = document.querySelector(".brand-sub")?.textContent;
  await shot("sign-in", `${sub} | Next ${next.getBoundingClientRect().bottom <= window.innerHeight ? "on screen" : "off screen"}`);
  await openTill("101", "7639", LONG);
  await sellRice();
  const header = await until(() => document.querySelector(".lane-id"), LONG);
  const chips = await until(() => document.querySelector(".chips"), LONG);
  const cashier = header.querySelector("small")!.getBoundingClientRect();
  const seen = cashier.right <= header.getBoundingClientRect().right ? "cashier shown" : "cashier cut";
  await shot("selling", `${header.textContent} | ${seen} | ${beside(header, chips) ? "chips beside the name" : "chips over the name"}`);
  logLine("INFO", "test: done");
}

walk().catch((e: unknown) => logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`));
