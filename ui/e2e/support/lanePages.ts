// Several pages of one development server's lane in Chromium, each with its own cashier: what the
// tests of the lane's one selling page share.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";
import type { RunningHost } from "../host";
import { lanePage } from "./lanePage";

export const SEFI = { code: "101", pin: "7639" };
export const ORVI = { code: "102", pin: "8537" };
export const ELSEWHERE = "This lane is open on another page";
export const TAKEN = "This lane was taken over on another page";
export const TAKING = "Taking the lane over";

/** Where a page opens: a browser (a context of its own), or a context shared with the customer display's page. */
export type PageOpener = Pick<Browser, "newPage"> | BrowserContext;

/**
 * A cashier signed in on a new page of the lane; the page shows whatever the lane then shows, and
 * keeps every toast from the sign-in on (`toasts`), however briefly it was shown. `before` readies
 * the page before it loads (routes the test holds or refuses).
 */
export async function signedIn(browser: PageOpener, host: RunningHost, who: { code: string; pin: string }, before?: (page: Page) => Promise<unknown>) {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await before?.(page);
  await page.goto(`${host.base}/?token=${host.token}`);
  const lane = lanePage(page);
  await lane.shown("Sign in", 30000);
  await lane.record();
  await lane.pad(who.code, "Next");
  await lane.pad(who.pin, "Sign in");
  return { page, lane };
}

/** Waits for the till: the shift opened on the way when none is open. */
export async function selling(page: Page) {
  const open = page.getByRole("button", { name: /^Open shift with / });
  const ready = page.getByText("Ready for the next customer");
  await expect.poll(async () => (await open.count()) + (await ready.count()) + (await page.locator(".ledger-row").count()), { timeout: 30000 }).toBeGreaterThan(0);
  if ((await open.count()) === 1) await open.click();
  await expect.poll(async () => (await ready.count()) + (await page.locator(".ledger-row").count())).toBeGreaterThan(0);
}

export async function scan(page: Page, code: string, rows: number) {
  await lanePage(page).burst(code);
  await expect.poll(() => lanePage(page).rows()).toBe(rows);
}

/** The sale on screen paid exact in cash, by keys; answers once "Sale complete" shows. */
export async function paidExact(page: Page) {
  const lane = lanePage(page);
  await page.keyboard.press("F9");
  await lane.shown("Take payment");
  await page.keyboard.press("Enter");
  await lane.shown("Sale complete");
}

/** Every toast the page of `signedIn` has shown since the sign-in, oldest first. */
export const toasts = async (page: Page) => (await lanePage(page).seen()).toasts;

export const ledger = (page: Page) => page.locator(".ledger-row .name").allTextContents();

/** Who each checkpointed cart of the lane is for. */
export const checkpoint = async (host: RunningHost) =>
  (await host.call<Array<{ payload_json: string }>>("/api/db/query", { sql: "SELECT payload_json FROM cart_checkpoint", params: [] })).map(
    (r) => (JSON.parse(r.payload_json) as { suspendedBy: string }).suspendedBy,
  );

export const journal = async (host: RunningHost) =>
  (await host.call<Array<{ status: string }>>("/api/db/query", { sql: "SELECT status FROM payment_journal ORDER BY payment_id", params: [] })).map((r) => r.status);

/** Ends the host as a power cut would. */
export async function killed(host: RunningHost) {
  const exited = new Promise((r) => host.process.once("exit", r));
  host.process.kill("SIGKILL");
  await exited;
}
