import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import type { CfdState } from "../src/cfd/cfdState";
import { cartState } from "../src/cfd/testing/fakeCfd";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { CfdLanePage } from "./support/cfdLane";
import { textNow } from "./support/textNow";

// Two pages of one origin, as the lane's two windows are: a lane page publishing on "pos-cfd"
// and the real display page from the development server.

const shots = resolve(__dirname, "../../build/artifacts/cfd");
let host: RunningHost;
let browser: Browser;
let context: BrowserContext;
let lane: CfdLanePage;
let display: Page;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

async function openDisplay(offers?: string[], viewport = { width: 1024, height: 600 }) {
  context = await browser.newContext({ viewport });
  lane = await CfdLanePage.open(context, host, offers);
  display = await context.newPage();
  await display.goto(`${host.base}/cfd.html?token=${host.token}`);
  await display.getByRole("heading", { name: "Welcome!" }).waitFor();
}
beforeEach(async () => {
  await context?.close();
});

const shot = (name: string) => display.screenshot({ path: resolve(shots, `${name}.png`) });
const fontSize = (text: string) => display.getByText(text, { exact: true }).evaluate((e) => getComputedStyle(e).fontSize);

describe("the customer display page", () => {
  test("before any snapshot: the welcome screen with the lane's offers, drawn as text", async () => {
    await openDisplay(["Rice 5 kg: 10% off", '<img src=x onerror="document.title=1">Milk', "Buy 2 Malta, get 1", "Fourth offer"]);
    const offers = display.getByRole("list", { name: "Offers" }).getByRole("listitem");
    await expect.poll(() => offers.allTextContents()).toEqual([
      "Rice 5 kg: 10% offIn store now",
      '<img src=x onerror="document.title=1">MilkIn store now',
      "Buy 2 Malta, get 1In store now",
    ]);
    expect(await display.locator("img").count()).toBe(0);
    expect(await display.locator("header").textContent()).toBe("WelcomeAkwaaba · Welcome");
    expect(await display.locator("footer").textContent()).toBe("Pay with cash, card or Mobile Money · Varnetica POS");
    await shot("welcome");
  });

  test("a promotion name too long for its card is cut, and the welcome stays between header and footer", async () => {
    const long = "Buy two 5 kg bags of Royal Aroma Jasmine Rice and get a third bag for half price this weekend only, while stocks last, at participating branches; see the notice board for details";
    await openDisplay([long, "Milo"]);
    const heading = await display.getByRole("heading", { name: "Welcome!" }).boundingBox();
    const card = await display.getByRole("list", { name: "Offers" }).getByRole("listitem").first().boundingBox();
    expect(heading!.y).toBeGreaterThanOrEqual(64);
    expect(card!.y + card!.height).toBeLessThanOrEqual(600 - 56);
    expect(await display.getByText(long, { exact: true }).evaluate((e) => e.scrollHeight > e.clientHeight)).toBe(true);
  });

  test("a 12-line sale shows lines 4 to 12 with the newest highlighted, then the amount to pay in tender", async () => {
    await openDisplay();
    const sale = cartState(12, { savingsText: "GH₵1.00", totalText: "GH₵11.00" });
    sale.lines[10] = { ...sale.lines[10]!, savingsText: "−GH₵1.00" };
    await lane.publish(sale);
    const lines = display.getByRole("list", { name: "Your items" }).getByRole("listitem");
    await expect.poll(() => lines.count()).toBe(9);
    expect(await lines.first().textContent()).toContain("Item 4");
    expect(await lines.last().textContent()).toContain("Item 12");
    expect(await display.locator("footer").textContent()).toBe("Just added: Item 12");
    expect(await display.getByText("Saving GH₵1.00", { exact: true }).count()).toBe(1);
    await expect.poll(() => textNow(display.getByRole("complementary", { name: "Summary" }))).toBe("Items12You saveGH₵1.00TotalGH₵11.00");
    expect(await fontSize("GH₵11.00")).toBe("56px");
    await shot("sale");

    await lane.publish({ ...sale, mode: "tender", dueText: "GH₵12.50" });
    await display.getByText("To pay", { exact: true }).waitFor();
    expect(await display.getByText("GH₵12.50", { exact: true }).count()).toBe(1);
    await shot("tender");
  });

  test("a total of ten characters or more is drawn at 44 px; tender with no lines names the taxes", async () => {
    await openDisplay();
    await lane.publish(cartState(0, { mode: "tender", totalText: "GH₵1,234.50", dueText: "" }));
    await display.getByText("To pay", { exact: true }).waitFor();
    expect(await fontSize("GH₵1,234.50")).toBe("44px");
    expect(await display.locator("footer").textContent()).toBe("Prices include VAT, NHIL and GETFund");
  });

  test("thanks with change offers the receipt choice, which reaches the lane and leaves the screen as it is", async () => {
    await openDisplay();
    await lane.publish(cartState(3, { mode: "thanks", changeText: "GH₵5.00", receiptChoice: true }));
    await display.getByText("Your change", { exact: true }).waitFor();
    expect(await display.getByText("GH₵5.00", { exact: true }).count()).toBe(1);
    await shot("thanks-change");
    const before = await display.locator(".cfd").innerHTML();
    await display.getByRole("button", { name: "E-mail / SMS" }).click();
    await expect.poll(() => lane.actions()).toEqual([{ kind: "receipt", choice: "email" }]);
    expect(await display.locator(".cfd").innerHTML()).toBe(before);

    await lane.publish(cartState(3, { mode: "thanks", changeText: "GH₵0.00", receiptChoice: true }));
    await display.getByRole("heading", { name: "Thank you!" }).waitFor();
    await expect.poll(() => display.getByText("Your change").count()).toBe(0);
    expect(await display.locator("footer").textContent()).toBe("Medaase! See you again soon");
    await shot("thanks-no-change");
  });

  test.each<{ name: string; state: Partial<CfdState>; texts: string[] }>([
    { name: "card-prompt", state: { mode: "card_prompt", dueText: "GH₵48.20", cardPrompt: "Approve the payment on your phone" }, texts: ["GH₵48.20", "Approve the payment on your phone", "Mobile Money · Card · Cash"] },
    { name: "weighing", state: { mode: "weighing", liveWeightText: "1.234 kg" }, texts: ["Weighing", "1.234 kg", "Price is calculated from the certified scale weight"] },
  ])("the $name screen", async ({ name, state, texts }) => {
    await openDisplay();
    await lane.publish(cartState(2, state));
    for (const text of texts) await display.getByText(text, { exact: true }).waitFor();
    await shot(name);
  });

  test("the lane falls silent: closed after the silence, back with the next lane page's first snapshot", async () => {
    await openDisplay();
    await lane.publish(cartState(2));
    await display.getByText("Just added: Item 2").waitFor();
    await lane.close();
    await display.getByRole("heading", { name: "This lane is closed" }).waitFor();
    expect(await display.locator("footer").textContent()).toBe("Sorry for the wait");
    await shot("lane-closed");
    lane = await CfdLanePage.open(context, host);
    await lane.publish(cartState(5));
    await display.getByText("Just added: Item 5").waitFor();
  });

  test("on a 1920 x 1080 monitor the design is scaled whole, with bars at the sides", async () => {
    await openDisplay(undefined, { width: 1920, height: 1080 });
    await lane.publish(cartState(12));
    await display.getByText("Just added: Item 12").waitFor();
    const box = await display.locator(".cfd").boundingBox();
    expect(box).toEqual({ x: expect.closeTo(38.4, 1), y: expect.closeTo(0, 1), width: expect.closeTo(1843.2, 1), height: expect.closeTo(1080, 1) });
    await shot("sale-1920");
  });
});
