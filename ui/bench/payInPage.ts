// Runs inside the cashier page (Chromium or the lane's window): the demo cashier signs in, opens
// the shift when none is open, and rings up sales as a cashier does: a scanner burst per item,
// F9, then the exact-cash button. Answers, per sale, the milliseconds from pressing the
// exact-cash button to the painted "Sale complete" step, and from the first scan to it.
import { logLine } from "../src/host/logLine";
import { sendBurst } from "../e2e/support/wedgeBurst";

export interface PayTimes {
  pay: number[];
  sale: number[];
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const painted = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

export async function until<T>(find: () => T | null | undefined | false, ms = 180000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() - started > ms) throw new Error("not found in time");
    await new Promise((r) => requestAnimationFrame(r));
  }
}

const textOf = (el: Element) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
export const button = (text: string) => [...document.querySelectorAll("button")].find((b) => !b.disabled && textOf(b).startsWith(text));
export const click = async (text: string) => (await until(() => button(text))).click();
const shows = (text: string) => document.body.textContent?.includes(text) ?? false;
export const key = (k: string) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));

export async function signIn() {
  await until(() => document.querySelector('[role="dialog"][aria-label="Sign in"]'));
  for (const [digits, enter] of [["101", "Next"], ["7639", "Sign in"]] as const) {
    for (const d of digits) await click(d);
    await click(enter);
  }
  await until(() => button("Open shift with") || shows("Ready for the next customer"));
  if (button("Open shift with")) await click("Open shift with");
  await until(() => shows("Ready for the next customer"));
  // The lane's keys are taken once the screen has settled after the shift opened.
  await sleep(1000);
}

export async function oneSale(codes: string[]): Promise<{ pay: number; sale: number }> {
  const rows = () => document.querySelectorAll(".ledger-row").length;
  const start = performance.now();
  for (const code of codes) {
    const before = rows();
    sendBurst(code);
    await until(() => rows() > before);
  }
  key("F9");
  const exact = await until(() => button("Exact "));
  const pay = performance.now();
  exact.click();
  await until(() => shows("Sale complete"));
  await painted();
  const end = performance.now();
  await click("Next customer");
  await until(() => !shows("Sale complete"));
  return { pay: end - pay, sale: end - start };
}

async function run(codes: string[], sales: number, log: boolean): Promise<PayTimes> {
  try {
    await signIn();
    const times: PayTimes = { pay: [], sale: [] };
    for (let i = 0; i < sales; i++) {
      const t = await oneSale(codes);
      times.pay.push(t.pay);
      times.sale.push(t.sale);
      await sleep(50);
    }
    if (log) logLine("INFO", `test: pay times ${JSON.stringify(times)}`);
    return times;
  } catch (e) {
    logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}`);
    throw e;
  }
}

(window as unknown as { posPayBench: typeof run }).posPayBench = run;
