// A payment attempt that took nothing leaves the sale as unpaid as it was: "Take payment" lists no
// payment, keeps "Back to items (Esc)", offers no "Void payments", and the sale is then paid as any other.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost } from "./host";
import { launchChromium } from "./support/browser";
import { scan, selling, SEFI, signedIn, toasts } from "./support/lanePages";
import type { lanePage } from "./support/lanePage";
import { textNow } from "./support/textNow";

type Lane = ReturnType<typeof lanePage>;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

test.each([
  {
    attempt: "a card declined",
    toast: "Payment declined. Ask for another payment method.",
    shot: "take-payment-after-card-declined-1366.png",
    run: (lane: Lane) => lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click(),
  },
  {
    attempt: "a card attempt cancelled",
    toast: "Payment cancelled.",
    shot: "take-payment-after-card-cancelled-1366.png",
    run: async (lane: Lane, page: Page) => {
      // The payment's first record is held on its way to the database, so the Cancel reaches the
      // terminal while it still waits for the card, however slow the machine.
      let release: () => void = () => undefined;
      const held = new Promise<void>((go) => (release = go));
      let holding = false;
      await page.route("**/api/db/batch", async (route) => {
        if (!holding && route.request().postData()?.includes("INSERT INTO payment_journal")) {
          holding = true;
          await held;
        }
        await route.continue();
      });
      await lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
      await expect.poll(() => holding).toBe(true);
      await lane.dialog("Card payment").getByRole("button", { name: "Cancel" }).click();
      await expect.poll(() => toasts(page)).toContain("Cancelling… waiting for the payment provider to confirm");
      release();
    },
  },
])("$attempt: nothing is listed as paid, Escape goes back to the items, and cash then pays the whole sale", async ({ toast, shot, run }) => {
  const host = await startHost();
  try {
    const { page, lane } = await signedIn(browser, host, SEFI);
    await selling(page);
    // A card terminal that declines, unless the cashier cancels first.
    await page.getByRole("button", { name: "Demo tools" }).click();
    const tools = page.getByRole("complementary", { name: "Demo tools" });
    await tools.getByRole("button", { name: "Decline", exact: true }).click();
    await tools.getByRole("button", { name: "Close" }).click();
    await scan(page, demoEan13(0), 1);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");

    await run(lane, page);
    await expect.poll(() => toasts(page), { timeout: 30000 }).toContain(toast);
    await lane.shown("Take payment");
    const take = lane.dialog("Take payment");
    await expect.poll(() => take.getByRole("button", { name: "Back to items (Esc)", disabled: false }).count()).toBe(1);
    expect(await take.getByRole("button", { name: "Void payments" }).count()).toBe(0);
    expect(await page.locator(".tender-chip").count()).toBe(0);
    expect(await textNow(page.locator(".big-figure small"))).toBe("Total");
    await page.screenshot({ path: `${shots}${shot}` });

    await page.keyboard.press("Escape");
    await lane.gone("Take payment");
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await take.getByRole("button", { name: "Exact GH₵95.00" }).click();
    await lane.shown("Sale complete");
    expect(await page.locator(".tender-chip").allTextContents()).toEqual(["Cash GH₵95.00"]);
  } finally {
    await host.stop();
  }
});
