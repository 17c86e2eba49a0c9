// Runs inside the lane's window for the soak benchmark: the demo cashier signs in and rings up
// sales as payInPage does, logs out and signs in again every `signInEvery` sales, and logs
// "test: soak <n> sales" after every `mark` sales so the benchmark samples memory there, with the
// times of the sales since the mark before (ms from the exact-cash press and from the first scan
// to the painted "Sale complete"); it goes on once the benchmark presses Pause.
import { logLine } from "../src/host/logLine";
import { pausePressed } from "../e2e/support/pageActions";
import { button, click, key, oneSale, signIn, until, type PayTimes } from "./payInPage";

async function signOut() {
  key("F10");
  await click("Log out");
  await until(() => document.querySelector('[role="dialog"][aria-label="Sign in"]'));
}

/** The scanner codes of the given demo products, as a scanner reads them. */
async function codesOf(productIds: string[]): Promise<string[]> {
  const ipc = (window as unknown as { __POS_IPC__: { invoke(command: string, args: unknown): Promise<Array<{ code: string }>> } }).__POS_IPC__;
  const codes: string[] = [];
  for (const id of productIds) {
    const rows = await ipc.invoke("db_query", { sql: "SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", params: [id] });
    codes.push(rows[0]!.code.replace(/^0/, ""));
  }
  return codes;
}

async function soak(productIds: string[], sales: number, signInEvery: number, mark: number): Promise<void> {
  try {
    await signIn();
    const codes = await codesOf(productIds);
    let signIns = 1;
    let times: PayTimes = { pay: [], sale: [] };
    const tenths = (ms: number) => Math.round(ms * 10) / 10;
    for (let i = 1; i <= sales; i++) {
      // The shift menu the last cashier logged out from comes back over the till after the sign-in.
      if (button("Back to till")) {
        await click("Back to till");
        await until(() => !button("Back to till"));
      }
      const took = await oneSale(codes);
      times.pay.push(tenths(took.pay));
      times.sale.push(tenths(took.sale));
      if (i % mark === 0) {
        const measured = pausePressed();
        logLine("INFO", `test: soak ${i} sales, ${signIns} sign-ins, times ${JSON.stringify(times)}`);
        await measured;
        times = { pay: [], sale: [] };
      }
      if (i % signInEvery === 0 && i < sales) {
        await signOut();
        await signIn();
        signIns++;
      }
    }
    logLine("INFO", `test: soak done, ${signIns} sign-ins`);
  } catch (e) {
    const screen = document.body.innerText.replace(/\s+/g, " ").slice(0, 500);
    logLine("ERROR", `test: ${e instanceof Error ? e.message : String(e)}; the screen shows: ${screen}`);
  }
}

(window as unknown as { posSoak: typeof soak }).posSoak = soak;
