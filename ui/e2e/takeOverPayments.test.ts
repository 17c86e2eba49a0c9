// A take-over loses and hides no payment: the page that held the lane hands its sale over only once
// no payment runs there, and the page that takes the lane settles what the sale then holds as a
// start does. Two pages of one development server in Chromium, each case as a cashier meets it.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page, Route } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { checkpoint, ELSEWHERE, journal, killed, ledger, ORVI, scan, SEFI, selling, signedIn, TAKEN, TAKING, toasts, type PageOpener } from "./support/lanePages";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const RESTORED_HERE = "The sale in progress on the page that held the lane was restored here.";
const KEPT = "The sale left on the page that held the lane was another cashier's: it is kept for them under Recall (F7).";
const CASH_NOT_ON_RECORD = "GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

/** Sefi's page selling one item, the card terminal of its demo tools set to answer as given. */
async function sefiSells(host: RunningHost, card: "Partial" | "Link lost" | "Approve" = "Approve", opener: PageOpener = browser) {
  const first = await signedIn(opener, host, SEFI);
  await selling(first.page);
  await scan(first.page, demoEan13(0), 1);
  await first.page.getByRole("button", { name: "Demo tools" }).click();
  const tools = first.page.getByRole("complementary", { name: "Demo tools" });
  await tools.getByRole("button", { name: card, exact: true }).click();
  await tools.getByRole("button", { name: "Close" }).click();
  await first.page.keyboard.press("F9");
  await first.lane.shown("Take payment");
  return first;
}

const byCard = (page: Page) => lanePage(page).dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();

/** Another page, signed in as `who`, presses "Take over the lane". */
async function takesOver(host: RunningHost, who: { code: string; pin: string }, opener: PageOpener = browser) {
  const second = await signedIn(opener, host, who);
  await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
  return second;
}

const query = <T>(host: RunningHost, sql: string) => host.call<T[]>("/api/db/query", { sql, params: [] });
const recovered = async (host: RunningHost) =>
  (await query<{ detail_json: string }>(host, "SELECT detail_json FROM audit_log WHERE action = 'lane.recovered'")).map((r) => JSON.parse(r.detail_json));
/** Journal rows that still hold or may hold money while their sale is neither recorded nor parked. */
const openWithoutSale = (host: RunningHost) =>
  query<{ status: string }>(
    host,
    "SELECT j.status FROM payment_journal j WHERE j.status IN ('pending','unknown','captured','partial') " +
      "AND NOT EXISTS (SELECT 1 FROM sale s WHERE s.id = j.sale_id) AND NOT EXISTS (SELECT 1 FROM pending_confirmation p WHERE p.sale_id = j.sale_id)",
  );

/** The lane stopped as by a power cut and started again: its first cashier sees what the start recovered. */
/** The lane started again on `home`, with Sefi signed in and selling. */
async function startedAgain(home: string) {
  const after = await startHost({ home });
  const sefi = await signedIn(browser, after, SEFI);
  await selling(sefi.page);
  return { after, sefi };
}

async function restarted(before: RunningHost, home: string) {
  await killed(before);
  return startedAgain(home);
}

test("a part card payment approved: the page that takes the lane voids it and gives the sale back to its cashier, saying so", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-take-over-"));
  try {
    const host = await startHost({ home });
    const first = await sefiSells(host, "Partial");
    await byCard(first.page);
    await expect.poll(() => journal(host)).toEqual(["partial"]);
    const sale = await ledger(first.page);

    // Sefi moves to another page and takes the lane over there.
    const second = await takesOver(host, SEFI);
    await first.lane.shown(TAKEN);
    await expect.poll(() => ledger(second.page)).toEqual(sale);
    await expect.poll(() => toasts(second.page)).toContain(`${RESTORED_HERE} 1 payment(s) taken on that page were voided: take payment again.`);
    await second.page.screenshot({ path: `${shots}lane-taken-over-payment-voided-1366.png` });
    expect(await journal(host)).toEqual(["reversed"]);
    expect(await first.lane.rows()).toBe(0);
    // The page that shows the sale writes it again: its cashier was told of the payment voided.
    await expect.poll(() => query(host, "SELECT 1 FROM cart_checkpoint c JOIN payment_journal j ON j.sale_id = c.cart_id WHERE c.saved_at >= j.updated_at")).toHaveLength(1);

    // The take-over left nothing for a start to settle: the restart only brings the sale back.
    const { after, sefi } = await restarted(host, home);
    try {
      await expect.poll(() => ledger(sefi.page)).toEqual(sale);
      await expect.poll(() => toasts(sefi.page)).toContain("The sale in progress was restored after a restart.");
      expect(await journal(after)).toEqual(["reversed"]);
    } finally {
      await after.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("a part card payment voided with a supervisor's approval is reversed once: neither the page that takes the lane nor a reload voids it again, and the cash that then pays leaves it voided", async () => {
  const host = await startHost();
  try {
    const first = await sefiSells(host, "Partial");
    await byCard(first.page);
    await expect.poll(() => first.page.locator(".tender-chip").allTextContents(), { timeout: 15000 }).toEqual(["Card GH₵50.00 · partial"]);
    await first.lane.dialog("Take payment").getByRole("button", { name: "Void payments" }).click();
    await first.lane.shown("Supervisor approval");
    await first.page.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await first.lane.dialog("Supervisor approval").getByRole("button", { name: "Approve" }).click();
    await expect.poll(() => toasts(first.page)).toContain("Payments voided.");
    const voided = () => query<{ status: string; detail_json: string }>(host, "SELECT status, detail_json FROM payment_journal");
    const closed = [{ status: "reversed", detail_json: expect.stringMatching(/^\{"why":"void","ref":"T\d+","approved":5000\}$/) }];
    expect(await voided()).toEqual(closed);
    const sale = await ledger(first.page);

    const second = await takesOver(host, SEFI);
    await first.lane.shown(TAKEN);
    await expect.poll(() => ledger(second.page)).toEqual(sale);
    // The toast as a whole: no payment voided there is said voided again.
    await expect.poll(() => toasts(second.page)).toContain(RESTORED_HERE);
    expect(await voided()).toEqual(closed);

    await second.page.reload();
    await second.lane.shown("Sign in", 30000);
    await second.lane.record();
    await second.lane.pad(SEFI.code, "Next");
    await second.lane.pad(SEFI.pin, "Sign in");
    await expect.poll(() => ledger(second.page)).toEqual(sale);
    await expect.poll(() => toasts(second.page)).toContain("The sale in progress was restored after the page was reloaded.");
    expect(await voided()).toEqual(closed);

    // Paid in cash, the sale keeps the card as it was voided.
    await second.page.keyboard.press("F9");
    await second.lane.dialog("Take payment").getByRole("button", { name: "Exact GH₵95.00" }).click();
    await second.lane.shown("Sale complete");
    expect(await voided()).toEqual(closed);
    expect((await recovered(host)).map((r) => r.voided)).toEqual([0, 0]);
  } finally {
    await host.stop();
  }
});

test("a card payment waiting: the taker waits, saying so; the page that holds it closes, and the taker settles the payment it left", async () => {
  const host = await startHost();
  try {
    const first = await sefiSells(host, "Link lost");
    await byCard(first.page);
    await expect.poll(() => journal(host)).toEqual(["pending"]);

    const second = await takesOver(host, ORVI);
    await first.lane.shown(TAKEN);
    // The card terminal does not answer: the first page cannot hand the lane over yet.
    await second.lane.shown(TAKING);
    await second.page.screenshot({ path: `${shots}lane-taking-over-1366.png` });
    expect(await journal(host)).toEqual(["pending"]);

    await first.page.close();
    await second.lane.ready();
    // The provider has no record of it (the customer was not charged), and Sefi's sale waits for her.
    expect(await journal(host)).toEqual(["cancelled"]);
    await expect.poll(() => toasts(second.page)).toContain(KEPT);
    expect(await second.lane.rows()).toBe(0);
    expect(await openWithoutSale(host)).toEqual([]);
    const kept = await query<{ suspended_by: string }>(host, "SELECT suspended_by FROM suspended_cart");
    expect(kept).toEqual([{ suspended_by: "emp-sefi" }]);
  } finally {
    await host.stop();
  }
});

test("a card payment that stays unknown: the page that holds it parks the sale before it hands over, and the taker finds it in Pending payments", async () => {
  const host = await startHost();
  try {
    // A card terminal that gives up soon, so the payment ends unknown within the test.
    const boot = await browser.newPage();
    await boot.goto(`${host.base}/?token=${host.token}`);
    await lanePage(boot).shown("Sign in", 30000);
    const cfg = await host.call<{ payments: Record<string, number> }>("/api/hal/lane_config");
    host.writeConfig({ ...cfg, payments: { ...cfg.payments, cardTimeoutSeconds: 2 } });
    await boot.close();

    const first = await sefiSells(host, "Link lost");
    await byCard(first.page);
    await expect.poll(() => journal(host)).toEqual(["pending"]);
    const second = await takesOver(host, ORVI);
    await second.lane.shown(TAKING);
    // The time-out, then the lookups that find nothing: about 20 seconds.
    await second.lane.ready(60000);
    expect(await journal(host)).toEqual(["unknown"]);
    const parked = await query<{ status: string; created_by: string }>(host, "SELECT status, created_by FROM pending_confirmation");
    expect(parked).toEqual([{ status: "pending", created_by: "emp-sefi" }]);
    expect(await checkpoint(host)).toEqual([]);
    await expect.poll(() => second.page.getByText("1 sale waiting for payment confirmation").count()).toBe(1);

    await second.page.keyboard.press("F10");
    await second.lane.shown("Shift menu");
    await second.lane.dialog("Shift menu").getByRole("button", { name: /^Pending payments/ }).click();
    const screen = second.page.getByRole("region", { name: "Pending payments" });
    await expect.poll(() => screen.locator("tbody tr").count()).toBe(1);
    await second.page.screenshot({ path: `${shots}lane-taken-over-parked-1366.png` });
  } finally {
    await host.stop();
  }
});

test("part cash taken: the sale goes to its own cashier, and the cash it took is said when she takes the lane back, after a restart, and when recalled", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-take-over-"));
  try {
    const host = await startHost({ home });
    const first = await sefiSells(host);
    await first.lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await first.lane.shown("Cash received");
    await first.page.keyboard.type("2000");
    await expect.poll(() => textNow(first.lane.dialog("Cash received").locator(".due"))).toBe("GH₵20.00");
    await first.page.keyboard.press("Enter");
    await first.lane.shown("Take payment");
    await expect.poll(() => first.page.locator(".tender-chip").allTextContents()).toEqual(["Cash GH₵20.00"]);
    const sale = await ledger(first.page);

    const second = await takesOver(host, ORVI);
    await second.lane.ready();
    await first.lane.shown(TAKEN);
    await expect.poll(() => toasts(second.page)).toContain(KEPT);

    // Sefi takes the lane back on her page: the sale kept for her comes back, the cash she took said.
    await first.lane.dialog(TAKEN).getByRole("button", { name: "Take the lane back" }).click();
    await second.lane.shown(TAKEN);
    await expect.poll(() => ledger(first.page)).toEqual(sale);
    await expect.poll(() => toasts(first.page)).toContain(`${RESTORED_HERE} ${CASH_NOT_ON_RECORD}`);
    await first.page.screenshot({ path: `${shots}lane-kept-sale-back-cash-taken-1366.png` });
    expect(await journal(host)).toEqual([]);

    // Until she takes payment on it, a restart says it too.
    await expect.poll(() => checkpoint(host)).toEqual(["emp-sefi"]);
    const { after, sefi } = await restarted(host, home);
    try {
      await expect.poll(() => ledger(sefi.page)).toEqual(sale);
      await expect.poll(() => toasts(sefi.page)).toContain(`The sale in progress was restored after a restart. ${CASH_NOT_ON_RECORD}`);
      // Suspended and recalled again, the sale still says the cash it took.
      await sefi.page.keyboard.press("F6");
      await expect.poll(() => sefi.lane.rows()).toBe(0);
      await sefi.page.keyboard.press("F7");
      await sefi.lane.shown("Recall a suspended sale");
      await sefi.lane.dialog("Recall a suspended sale").locator(".recall-cart").click();
      await expect.poll(() => ledger(sefi.page)).toEqual(sale);
      await expect.poll(async () => (await toasts(sefi.page)).filter((t) => t === `Sale recalled. ${CASH_NOT_ON_RECORD}`)).toHaveLength(1);
    } finally {
      await after.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});


const VOIDED_THERE = `${RESTORED_HERE} 1 payment(s) taken on that page were voided: take payment again.`;

/** What the customer display shows every 250 ms for 20 s, and every publisher's epoch it heard meanwhile. */
const watched = (display: Page) =>
  display.evaluate(
    () =>
      new Promise<{ shown: string[]; epochs: string[] }>((done) => {
        const epochs = new Set<string>();
        const channel = new BroadcastChannel("pos-cfd");
        channel.onmessage = (e: MessageEvent<{ epoch?: string }>) => void (e.data.epoch && epochs.add(e.data.epoch));
        const shown: string[] = [];
        const sample = setInterval(() => {
          shown.push(document.querySelector(".cfd")?.textContent ?? "");
          if (shown.length < 80) return;
          clearInterval(sample);
          channel.close();
          done({ shown, epochs: [...epochs] });
        }, 250);
      }),
  );

test("a sale complete with change to give: the page taken over and the taker both say it; from the take-over the customer sees only the taker's sale", async () => {
  const host = await startHost();
  // One context, as the lane's two windows share one origin: the display hears every page's channel.
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  try {
    const display = await context.newPage();
    await display.goto(`${host.base}/cfd.html?token=${host.token}`);
    const first = await sefiSells(host, "Approve", context);
    await first.lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await first.lane.shown("Cash received");
    await first.page.keyboard.type("50000");
    await first.page.keyboard.press("Enter");
    await first.lane.shown("Sale complete");
    const change = /GH₵[\d,.]+/.exec((await textNow(first.lane.dialog("Sale complete").locator(".change"))) ?? "")![0];
    const receiptNo = /L01-\d{8}-\d{6}/.exec((await textNow(first.lane.dialog("Sale complete"))) ?? "")![0];
    const total = /Total (GH₵[\d,.]+)/.exec((await textNow(first.lane.dialog("Sale complete"))) ?? "")![1];
    await display.getByText("Thank you!").waitFor();

    const second = await takesOver(host, ORVI, context);
    await first.lane.shown(TAKEN);
    await second.lane.ready();
    expect(await textNow(first.lane.dialog(TAKEN).locator(".change"))).toBe(`Change to give · Receipt ${receiptNo}${change}`);
    await first.page.screenshot({ path: `${shots}lane-taken-over-change-owed-1366.png` });
    await expect
      .poll(() => toasts(second.page))
      .toContain(`The last sale was completed on the page that held the lane: receipt ${receiptNo}, total ${total}, paid by cash. Change to give: ${change}.`);
    await expect.poll(() => checkpoint(host)).toEqual([]);

    // The taker asks for Mobile Money that the customer's phone never answers: the prompt stays up.
    await second.page.getByRole("button", { name: "Demo tools" }).click();
    const tools = second.page.getByRole("complementary", { name: "Demo tools" });
    await tools.getByRole("button", { name: "No response", exact: true }).click();
    await tools.getByRole("button", { name: "Close" }).click();
    await scan(second.page, demoEan13(3), 1);
    await second.page.keyboard.press("F9");
    await second.lane.dialog("Take payment").getByRole("button", { name: /^Mobile Money/ }).click();
    await second.page.getByLabel("Customer's mobile money number").fill("0241234567");
    await second.lane.dialog("Mobile Money").getByRole("button", { name: "Send request" }).click();
    await second.lane.shown("Waiting for mobile money approval");
    await display.getByText("Approve the payment on your phone").waitFor();
    const { shown, epochs } = await watched(display);
    expect(shown.filter((text) => !text.includes("GH₵11.50Approve the payment on your phone"))).toEqual([]);
    expect(epochs).toHaveLength(1);
    await display.screenshot({ path: `${shots}cfd-after-take-over.png` });
  } finally {
    await context.close();
    await host.stop();
  }
}, paced(180000));

test("a hand-over the server did not get is sent again, and the taker gets the lane", async () => {
  const host = await startHost();
  try {
    const first = await signedIn(browser, host, SEFI);
    await selling(first.page);
    let releases = 0;
    await first.page.route("**/api/page/release", (route: Route) => (releases++ === 0 ? route.abort() : route.continue()));
    const second = await takesOver(host, ORVI);
    await first.lane.shown(TAKEN);
    await second.lane.ready();
    expect(releases).toBe(2);
  } finally {
    await host.stop();
  }
});

test.each([
  {
    when: "as the take-over records voiding a part card payment: the restart voids it again, says so and audits it",
    recorded: false,
    audits: [{ voided: 1, needsSupervisor: 0 }],
  },
  {
    when: "after the take-over recorded voiding a part card payment, before its page showed the sale: the restart says it, voiding nothing itself",
    recorded: true,
    audits: [{ voided: 1 }, { voided: 0, needsSupervisor: 0 }],
  },
])("the lane killed $when", async ({ recorded, audits }) => {
  const home = mkdtempSync(join(tmpdir(), "pos-take-over-"));
  try {
    const host = await startHost({ home });
    const first = await sefiSells(host, "Partial");
    await byCard(first.page);
    await expect.poll(() => journal(host)).toEqual(["partial"]);
    const sale = await ledger(first.page);

    // The take-over's recovery has reversed the payment; the host dies as it records that, or
    // once it has, before the page hears it.
    let killing: Promise<void> | null = null;
    const second = await signedIn(browser, host, SEFI);
    await second.page.route("**/api/db/batch", async (route: Route) => {
      if (!route.request().postData()?.includes("lane.recovered")) return route.continue();
      if (recorded) await route.fetch();
      killing ??= killed(host);
      await killing;
      await route.abort();
    });
    await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
    await expect.poll(() => killing !== null, { timeout: 30000 }).toBe(true);
    await killing;

    const { after, sefi } = await startedAgain(home);
    try {
      await expect.poll(() => ledger(sefi.page)).toEqual(sale);
      await expect.poll(() => toasts(sefi.page)).toContain("The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again.");
      expect(await journal(after)).toEqual(["reversed"]);
      expect(await recovered(after)).toEqual(audits.map((audit) => expect.objectContaining(audit)));
    } finally {
      await after.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("the only page reloaded with a sale on it: its sale is restored after the reload, and the toast and the log say a reload", async () => {
  const host = await startHost();
  try {
    const { page, lane } = await signedIn(browser, host, SEFI);
    await selling(page);
    await scan(page, demoEan13(0), 1);
    const sale = await ledger(page);
    await expect.poll(() => checkpoint(host)).toEqual(["emp-sefi"]);

    await page.reload();
    await lane.shown("Sign in", 30000);
    await lane.record();
    await lane.pad(SEFI.code, "Next");
    await lane.pad(SEFI.pin, "Sign in");
    await expect.poll(() => ledger(page)).toEqual(sale);
    await expect.poll(() => toasts(page)).toContain("The sale in progress was restored after the page was reloaded.");
    const log = () => readFileSync(host.logFile, "utf8");
    await expect.poll(log).toContain("[WARN] ui: page reloaded: The sale in progress was restored after the page was reloaded.");
    expect(log()).not.toContain("lane taken over");
  } finally {
    await host.stop();
  }
});

test("a take-over during the holder's own recovery: the page that takes the lane voids the payment, says so and audits it once", async () => {
  const host = await startHost();
  try {
    const first = await sefiSells(host, "Partial");
    await byCard(first.page);
    await expect.poll(() => journal(host)).toEqual(["partial"]);
    const sale = await ledger(first.page);
    await first.page.close();

    // Sefi's next page recovers what the closed one left; its read of the payment waits until a third page asks for the lane.
    let open: () => void = () => undefined;
    const gate = new Promise<void>((go) => (open = go));
    let held = false;
    const second = await signedIn(browser, host, SEFI, (page) =>
      page.route("**/api/db/query", async (route: Route) => {
        if (route.request().postData()?.includes("SELECT detail_json FROM payment_journal")) {
          held = true;
          await gate;
        }
        await route.continue();
      }),
    );
    await expect.poll(() => held, { timeout: 30000 }).toBe(true);
    const third = await takesOver(host, SEFI);
    await second.lane.shown(TAKEN);
    open();

    await expect.poll(() => ledger(third.page), { timeout: 30000 }).toEqual(sale);
    await expect.poll(() => toasts(third.page)).toContain(VOIDED_THERE);
    expect(await journal(host)).toEqual(["reversed"]);
    expect(await recovered(host)).toEqual([expect.objectContaining({ voided: 1, needsSupervisor: 0 })]);
  } finally {
    await host.stop();
  }
});
