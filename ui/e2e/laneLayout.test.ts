// The screens a cashier reads at arm's length, at 1366 x 768, in Chromium and in the real window:
// a voided line, the take-payment step, the parked-payment banner with its toast and with a sale
// going on below it, the pending-payments workspace, the refund of a five-line and of a
// nine-line receipt, electronic refunds left unsettled, a whole shift's X and Z reports, and the
// till settings. The lane computer's clock is set to New York; every time shown must still be the
// store's, in 24-hour form.
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { startHost } from "./host";
import { launchChromium } from "./support/browser";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { paced } from "./support/pace";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const MACHINE_ZONE = "America/New_York";

/** A whole configuration in which mobile money gives up after 4 s. */
function laneConfig() {
  const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
  return { ...cfg, payments: { ...cfg.payments, momoTimeoutSeconds: 4 } };
}

type Stops = Map<string, any>;
function stopsIn(log: string): Stops {
  const errors = [...log.matchAll(/\[ERROR\] ui: test: (.*)/g)].map((m) => m[1]);
  if (errors.length) throw new Error(errors.join("; "));
  return new Map([...log.matchAll(/\] ui: test: (\S+(?: [a-z-]+)?) (\{.*\})$/gm)].map((m) => [m[1]!, JSON.parse(m[2]!)]));
}

/** Follows the walk: at each screenshot stop, takes the picture and lets the walk go on. */
async function follow(log: () => string, take: (name: string) => Promise<void>, goOn: () => Promise<void>): Promise<Stops> {
  for (const name of ["voided-line", "tender", "recall", "parked", "parked-sale", "pending", "refund", "refund-long", "refund-unsettled", "refund-conflict", "refund-declined", "refund-finish", "x-report", "till-settings", "z-report"]) {
    await expect.poll(() => stopsIn(log()).has(`shot ${name}`), { timeout: 90000, interval: 200 }).toBe(true);
    await take(name);
    await goOn();
  }
  await expect.poll(() => stopsIn(log()).has("workspace-toast"), { timeout: 30000, interval: 200 }).toBe(true);
  return stopsIn(log());
}

/** Every "HH:MM" the store's clock (Accra keeps UTC all year) has shown from `since` until now. */
function storeClockSince(since: number): string[] {
  const minutes: string[] = [];
  for (let t = since - (since % 60_000); t <= Date.now(); t += 60_000) minutes.push(new Date(t).toISOString().slice(11, 16));
  return minutes;
}

function expectLayout(stops: Stops, since: number) {
  expect(storeClockSince(since)).toContain(stops.get("clock").text);
  const recall = stops.get("shot recall").text as string;
  expect(storeClockSince(since)).toContain(recall.slice(0, 5));
  expect(recall).toMatch(/^\d\d:\d\d · 1 itemsGH₵/);

  // The name, quantity and amount are struck through; the tag is not, and reads from arm's length.
  const voided = stops.get("shot voided-line");
  expect(voided.struck).toEqual(["2", "Tomato Paste 400g", "1 × GH₵11.50", "GH₵11.50"]);
  expect(voided.struckAbove).toEqual([]);
  expect(voided.tag).toMatchObject({ color: "rgb(255, 255, 255)", decoration: "none", fontWeight: "700" });
  expect(parseFloat(voided.tag.fontSize)).toBeGreaterThanOrEqual(14);

  expect(stops.get("shot tender")).toEqual({ momo: "rgb(250, 204, 21)", momoSmall: "rgb(63, 53, 0)" });

  const parked = stops.get("shot parked");
  expect(parked.openReachable).toBe(true);
  expect(parked.toast.y).toBeGreaterThanOrEqual(parked.open.y + parked.open.h);

  // Nothing of the sale is drawn beneath the banner.
  const { banner, entry, firstRow } = stops.get("shot parked-sale");
  expect(entry.y).toBeGreaterThanOrEqual(banner.y + banner.h);
  expect(firstRow.y).toBeGreaterThanOrEqual(banner.y + banner.h);

  const pending = stops.get("shot pending");
  expect(pending.header.h).toBeCloseTo(56, 0);
  expect(pending.card.w).toBeCloseTo(420, 0);
  expect(pending.reason.y).toBeCloseTo(pending.credential.y, 0);
  expect(pending.reason.x).toBeGreaterThan(pending.credential.x + pending.credential.w);
  expect(pending.amountHead.align).toBe("right");
  expect(pending.amountCell.align).toBe("right");
  expect(pending.amountHead.right).toBeCloseTo(pending.amountCell.right, 0);

  const { toast, header } = stops.get("workspace-toast");
  expect(toast.y + toast.h).toBeCloseTo(768 - 22, 0);
  expect(toast.y).toBeGreaterThan(header.y + header.h);

  // Five lines: the card does not scroll. Nine: it scrolls and says so. Either way the reason, the
  // supervisor field and Refund are in view.
  const short = stops.get("shot refund");
  const long = stops.get("shot refund-long");
  expect([short.scrolls, short.cue, long.scrolls, long.cue]).toEqual([false, false, true, true]);
  for (const refund of [short, long]) {
    expect(refund.reason.y + refund.reason.h).toBeLessThanOrEqual(768);
    for (const part of [refund.credential, refund.button]) {
      expect(part.y).toBeGreaterThanOrEqual(refund.card.y);
      expect(part.y + part.h).toBeLessThanOrEqual(Math.min(refund.card.y + refund.card.h, 768));
    }
  }

  // An unsettled electronic refund, and one whose terminal answered after it was recorded not
  // paid back: the supervisor's field has the focus, and the two choices are whole within the
  // card, readable from arm's length.
  const unsettled = stops.get("shot refund-unsettled");
  const conflict = stops.get("shot refund-conflict");
  for (const shown of [unsettled, conflict]) {
    expect(shown.focused).toBe(true);
    expect(shown.buttons.map((b: { text: string }) => b.text)).toEqual(["Paid back GH₵11.50", "Not paid back"]);
    for (const part of [shown.credential, ...shown.buttons]) {
      expect(part.y).toBeGreaterThanOrEqual(shown.card.y);
      expect(part.y + part.h).toBeLessThanOrEqual(Math.min(shown.card.y + shown.card.h, 768));
      expect(part.x + part.w).toBeLessThanOrEqual(shown.card.x + shown.card.w);
    }
  }
  expect(unsettled.keyFont).toBeGreaterThanOrEqual(14);
  expect(conflict.answer).toBe("paid back (ref RF3a8c42), after it was recorded as not paid back");

  // A refund recorded as paid back, its return written, that the terminal declined: found paid,
  // or the customer paid now, in cash or store credit; every choice whole within the card.
  const declined = stops.get("shot refund-declined");
  expect(declined.focused).toBe(true);
  expect(declined.answer).toBe("declined, after it was recorded as paid back");
  expect(declined.buttons.map((b: { text: string }) => b.text)).toEqual(["Paid back GH₵90.00", "Cash GH₵90.00", "Store credit GH₵90.00"]);
  for (const part of [declined.credential, ...declined.buttons]) {
    expect(part.y).toBeGreaterThanOrEqual(declined.card.y);
    expect(part.y + part.h).toBeLessThanOrEqual(Math.min(declined.card.y + declined.card.h, 768));
    expect(part.x + part.w).toBeLessThanOrEqual(declined.card.x + declined.card.w);
  }

  // Part of a refund went back: what went back and the cash left, and the two ways to pay it,
  // whole within the card.
  const finish = stops.get("shot refund-finish");
  expect(finish.focused).toBe(true);
  expect(finish.left).toEqual(["Went backGH₵90.00", "Left to pay backGH₵5.00", "→ CashGH₵5.00"]);
  expect(finish.buttons.map((b: { text: string }) => b.text)).toEqual(["Cash GH₵5.00", "Store credit GH₵5.00"]);
  for (const part of [finish.credential, ...finish.buttons]) {
    expect(part.y).toBeGreaterThanOrEqual(finish.card.y);
    expect(part.y + part.h).toBeLessThanOrEqual(Math.min(finish.card.y + finish.card.h, 768));
    expect(part.x + part.w).toBeLessThanOrEqual(finish.card.x + finish.card.w);
  }

  // A whole shift's reports are taller than the window, and the till settings nearly so: every
  // button is in the window, and a click at its centre reaches it.
  const x = stops.get("shot x-report");
  const z = stops.get("shot z-report");
  const till = stops.get("shot till-settings");
  expect(x.names).toEqual(["Download PDF / print A4", "Back"]);
  expect(z.names).toEqual(["Download PDF / print A4", "Done"]);
  expect(till.names).toContain("Save and restart tillchange a setting first");
  for (const shown of [x, z, till]) expect(shown.out).toEqual([]);
  // Several tenders, taxes, cash movements and refunds: more rows than the dialog holds.
  expect(x.rows).toBeGreaterThan(20);
  expect(z.rows).toBeGreaterThan(x.rows);
}

test("in Chromium", async () => {
  const since = Date.now();
  const host = await startHost();
  const browser = await launchChromium();
  try {
    await host.call("/api/hal/lane_config_save", { config: laneConfig() });
    const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, timezoneId: MACHINE_ZONE })).newPage();
    await page.goto(`${host.base}/?token=${host.token}`);
    const log = () => readFileSync(host.logFile, "utf8");
    await expect.poll(log, { timeout: 30000 }).toMatch(/ui: BOOT_OK sign-in screen shown/);
    await page.evaluate(await pageBundle("e2e/support/laneLayoutInPage.ts"));
    const stops = await follow(
      log,
      async (name) => void (await page.screenshot({ path: `${shots}layout-${name}-1366.png` })),
      () => page.keyboard.press("Pause"),
    );
    expectLayout(stops, since);
  } finally {
    await browser.close();
    await host.stop();
  }
}, paced(300000));

test("in the window", async () => {
  const since = Date.now();
  const dir = mkdtempSync(join(tmpdir(), "pos-layout-script-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/laneLayoutInPage.ts"));
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { TZ: MACHINE_ZONE, POS_DEV_PAGE_SCRIPT: script },
    beforeStart(dataDir) {
      writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(laneConfig(), null, 2));
    },
  });
  try {
    const stops = await follow(
      lane.log,
      // The page reports a stop only after it has painted that screen.
      async (name) => void lane.shot(`window-layout-${name}-1366.png`),
      // The pointer over the header puts the keyboard in the window, with nothing under it to press.
      async () => lane.x("mousemove", "683", "20", "key", "Pause"),
    ).catch((e: unknown) => {
      // The folder goes with the window: what the host did last is only kept here.
      console.error(`The lane's last log lines:\n${lane.log().trimEnd().split("\n").slice(-40).join("\n")}`);
      throw e;
    });
    expectLayout(stops, since);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
