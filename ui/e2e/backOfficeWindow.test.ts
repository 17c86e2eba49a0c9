// The back office in the real window under Xvfb: every section opens with its cards' fields inside
// the cards, and the import template downloads into the download folder under a name no file has;
// a manager's typing lands whole in its fields and within their limits.
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { startWindowHost } from "./host";
import { json, startFakeSupportService } from "./support/fakeSupportService";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { paced } from "./support/pace";

test("an admin walks the whole back office in the window and downloads the import template beside the store's own, which it leaves as it was", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-window-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/backOfficeInWindow.ts"));
  const home = join(dir, "home");
  const downloads = join(home, "Downloads");
  mkdirSync(downloads, { recursive: true });
  const filled = join(downloads, "Varnetica-POS-products-template.xlsx");
  writeFileSync(filled, "the store's products");
  const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script }, home);
  try {
    await expect
      .poll(lane.log, { timeout: 120000, interval: 250 })
      .toMatch(/\[INFO\] ui: test: back office sections: Products & prices, Categories, Staff, Store details & logo, Till settings, Help & feedback/);
    expect(lane.log()).toContain("[INFO] ui: test: cards that overflow: none\n");
    const saved = join(downloads, "Varnetica-POS-products-template (1).xlsx");
    expect(lane.log()).toContain(`[INFO] ui: test: download: Template saved as ${saved}\n`);
    expect(lane.log()).toContain(`[INFO] download saved: ${saved}\n`);
    expect(readFileSync(saved).subarray(0, 2).toString("latin1")).toBe("PK");
    expect(readFileSync(filled, "utf8")).toBe("the store's products");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(150000));

test("in the window, a barcode typed into the selling price after 12.00 or over the price is refused with what the field takes, Save waits, and a reader's burst leaves the price as it was; nothing is saved", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-price-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/priceScanInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const refused = "answered: Enter a selling price up to GH₵1,000,000.00 with at most two decimals.; Save disabled: true; field refused: true\n";
  /** Where the page says the price field is, once it shows the round's product. */
  const place = async (round: string) => {
    const line = new RegExp(`ui: test: ${round}: price field at (\\d+) (\\d+)`);
    await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toMatch(line);
    return lane.log().match(line)!.slice(1, 3) as [string, string];
  };
  try {
    const [fieldX, fieldY] = await place("after 12.00");
    lane.x("mousemove", fieldX, fieldY, "click", "1", "key", "ctrl+a");
    lane.x("type", "--delay", "80", "12.00");
    // As a reader types: a few milliseconds a key.
    lane.x("type", "--delay", "8", "6031000137117");
    await expect.poll(lane.log, { timeout: 15000, interval: 200 }).toContain("ui: test: after 12.00: typed 12.006031000137117\n");
    await expect.poll(lane.log, { timeout: 15000, interval: 200 }).toContain(`ui: test: after 12.00: ${refused}`);
    lane.shot("window-backoffice-price-scan-refused-1366.png");
    lane.x("key", "Pause");

    const [againX, againY] = await place("over the price");
    lane.x("mousemove", againX, againY, "click", "1", "key", "ctrl+a");
    lane.x("type", "--delay", "8", "6031000137117");
    await expect.poll(lane.log, { timeout: 15000, interval: 200 }).toContain("ui: test: over the price: typed 6031000137117\n");
    await expect.poll(lane.log, { timeout: 15000, interval: 200 }).toContain(`ui: test: over the price: ${refused}`);
    lane.shot("window-backoffice-price-over-refused-1366.png");
    lane.x("key", "Pause");

    // A reader's burst, its keys a few milliseconds apart and Return (as keys: a typed newline is
    // no Return), in one run of xdotool: the price keeps what it held, and nothing is saved.
    const [burstX, burstY] = await place("burst");
    lane.x("mousemove", burstX, burstY, "click", "1");
    lane.x("key", "--delay", "4", ..."123456", "Return");
    await expect.poll(lane.log, { timeout: 30000, interval: 200 }).toMatch(/ui: test: burst: price (\S+) -> \1; notice A scan was read \(123456\): nothing was entered\.\n/);
    lane.shot("window-backoffice-price-burst-read-1366.png");
    lane.x("key", "Pause");
    await expect.poll(lane.log, { timeout: 15000, interval: 200 }).toMatch(/ui: test: before (prices \d+, audit rows \d+); after \1\n/);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(180000));

test("in the window, a count of 40, a write-off of 2 and a new price each double-clicked are each recorded once", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-double-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/doubleClickInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    for (const [round, answer] of [
      ["count", "Stock +40 recorded.; Stock · on hand 40"],
      ["write-off", "Stock -2 recorded.; Stock · on hand 38"],
      ["price", "Saved. The till uses the new details immediately.; Stock · on hand 38"],
    ] as const) {
      const at = new RegExp(`ui: test: ${round}: \\w+ at (\\d+) (\\d+), idle at (\\d+) (\\d+)`);
      await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toMatch(at);
      const [x, y, idleX, idleY] = lane.log().match(at)!.slice(1, 5) as [string, string, string, string];
      // The last round's double click was at the same place: without a click elsewhere first, one
      // that follows it quickly is counted on as its third and fourth click.
      lane.x("mousemove", idleX, idleY, "click", "1", "mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1");
      await expect.poll(lane.log, { timeout: 30000, interval: 200 }).toContain(`ui: test: ${round}: answered: ${answer}\n`);
      lane.shot(`window-backoffice-double-click-${round}-1366.png`);
      lane.x("key", "Pause");
    }
    await expect.poll(lane.log, { timeout: 30000, interval: 200 }).toContain("ui: test: stock 38000, price rows 2, entries stock.adjust stock.waste product.price_changed\n");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(180000));

test("in the window, a refused float count leaves no total on Open shift; Enter on a back-office button and Enter again as it answers writes once: a product's Save, Deactivate, a staff Save, the store details' Save", async (ctx) => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-enters-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/backOfficeEntersInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  // A second Enter a second or more after the answer showed (a busy machine) is a press the person
  // could have meant: such a round is not judged.
  const unjudged: string[] = [];
  try {
    await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toContain("ui: test: open shift refused: Open shift with —; disabled true\n");
    lane.shot("window-open-shift-count-refused-1366.png");
    lane.x("key", "Pause");
    for (const [round, written] of [
      ["product save", "product.updated product.price_changed"],
      ["deactivate", "shows Reactivate; product.deactivated product.updated"],
      ["staff save", "staff.updated staff.updated"],
      ["store save", "store.profile_updated store.profile_updated"],
    ] as const) {
      await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toContain(`ui: test: ready ${round}\n`);
      // Both presses in one run of xdotool, so that the gap between them is the one asked for; the
      // keys go to the window under the pointer.
      lane.x("mousemove", "683", "30", "key", "Return", "sleep", "0.4", "key", "Return");
      const line = new RegExp(`ui: test: ${round}: gap (-?\\d+); (.*)\\n`);
      await expect.poll(lane.log, { timeout: 60000, interval: 250 }).toMatch(line);
      const [, gap, said] = lane.log().match(line)!;
      if (Number(gap) >= 1000) unjudged.push(`${round} (${gap} ms)`);
      else expect(said).toBe(written);
      if (round === "deactivate") {
        lane.shot("window-backoffice-deactivated-shown-1366.png");
        lane.x("key", "Pause");
      }
    }
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  if (unjudged.length === 4) ctx.skip(`every second Enter came a second or more after its answer: ${unjudged.join(", ")}`);
}, paced(240000));

/** The X keys that type the text, for xdotool's key command, which ends where the next command begins (its type command takes all that follows). */
const keysyms = (text: string) => [...text].map((ch) => ({ ".": "period", " ": "space" })[ch] ?? ch);

/**
 * What the walk said the fields hold, each quoted, in order: `typed` went into the first ones, each
 * followed by a click on the next, and any after them stay empty; and the page took every key and
 * click in the order they were made (the walk names any input that overtook another).
 */
function expectInTheirFields(round: string, said: string, typed: readonly string[]) {
  const held = [...said.matchAll(/"([^"]*)"/g)].map((m) => m[1]!);
  const overtaken = said.match(/, (a key [^|]*)/)?.[1]?.trim() ?? "none";
  expect({ round, held, overtaken }).toEqual({ round, held: held.map((_, i) => typed[i] ?? ""), overtaken: "none" });
}

test("in the window, a PIN, a number and a price typed at 40, 60 and 80 ms a key and followed at once by a click or Tab, and a product's name, price and cost each followed at once by a click on the next field, land whole in their own fields; Ctrl+Z does what it does in a plain box; limits hold typed and pasted; a burst into a full field is told", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-typing-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/backOfficeTypingInWindow.ts"));
  // The help panel's form is there only with a support service to send to.
  const support = await startFakeSupportService();
  support.answer(json(200, { unread: 0, announcements: [] }));
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script },
    beforeStart(dataDir) {
      const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
      writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify({ ...cfg, controlCentre: { url: support.base, share: false } }));
    },
  });
  /** Waits for the walk's line that matches; answers its groups. */
  const line = async (pattern: RegExp) => {
    await expect.poll(lane.log, { timeout: 120000, interval: 200 }).toMatch(pattern);
    return lane.log().match(pattern)!.slice(1);
  };
  /** Once the walk has readied the round, sends its keys and Pause; answers what the walk saw. */
  const round = async (name: string, ...keys: string[]) => {
    await line(new RegExp(`ui: test: ready ${name}(?:: next at [\\d ]+)?\\n`));
    if (keys.length > 0) lane.x(...keys);
    lane.x("key", "Pause");
    const got = await line(new RegExp(`ui: test: ${name}: (.*) \\| ((?:lag .*|no keys))\\n`));
    return got[0]!;
  };
  const shot = async (name: string, file: string) => {
    await line(new RegExp(`ui: test: ready ${name} shown\\n`));
    lane.shot(file);
    lane.x("key", "Pause");
  };
  try {
    // The keys go to the window under the pointer.
    await round("start", "mousemove", "683", "30");
    for (const [pair, first, then] of [
      ["PIN", "547548", "119417"],
      ["number", "899284", "Akosua"],
      ["price", "112.50", "97.25"],
    ] as const) {
      for (const delay of ["40", "60", "80"]) {
        for (const move of ["click", "Tab"]) {
          const name = `${pair} at ${delay} then ${move}`;
          const [x, y] = await line(new RegExp(`ui: test: ready ${name}: next at (\\d+) (\\d+)\\n`));
          // A person's first key in the field they clicked comes a moment after the click.
          const next = move === "click" ? ["mousemove", x!, y!, "click", "1", "sleep", "0.2"] : ["key", "Tab"];
          // One run of xdotool: the click or Tab follows the last key at once.
          const said = await round(name, "key", "--delay", delay, ...keysyms(first), ...next, "key", "--delay", delay, ...keysyms(then));
          expectInTheirFields(name, said, [first, then]);
        }
      }
      if (pair === "price") {
        // The product's name, price and cost, each followed at once by a click on the next field,
        // the last by one on the receipt name; round after round, and once with the page stalled
        // after the first field's third key until every key and click after it has been made.
        const typed = ["Rice khel Gold xzx", "34.61", "5.84"];
        /** Once the walk has readied the round named as `pattern` says, types it: what the walk then said. */
        const clickedOnward = async (pattern: string, delay: string) => {
          const [name, ...at] = await line(new RegExp(`ui: test: ready (${pattern}): next at (\\d+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+)\\n`));
          const keys = typed.flatMap((text, f) => ["key", "--delay", delay, ...keysyms(text), "mousemove", at[2 * f]!, at[2 * f + 1]!, "click", "1", "sleep", "0.2"]);
          return { name: name!, said: await round(name!, ...keys) };
        };
        for (let i = 1, of = 1; i <= of; i++) {
          for (const delay of ["40", "60"]) {
            const { name, said } = await clickedOnward(`name price cost at ${delay} #${i} of \\d+`, delay);
            of = Number(name.split(" ").at(-1));
            expectInTheirFields(name, said, typed);
          }
        }
        const { said } = await clickedOnward("name price cost stalled", "40");
        expectInTheirFields("name price cost stalled", said, typed);
      }
      if (pair === "PIN") {
        const [x, y] = await line(/ui: test: ready PIN stalled then click: next at (\d+) (\d+)\n/);
        const said = await round("PIN stalled then click", "key", "--delay", "40", ...keysyms(first), "mousemove", x!, y!, "click", "1", "sleep", "0.2", "key", "--delay", "40", ...keysyms(then));
        expect(said).toBe(`"${first}" "${then}", focus on Repeat PIN`);
        await shot("staff", "window-backoffice-staff-typed-1366.png");
      }
      if (pair === "number") {
        const undone = await round("plain undo", "key", "--delay", "60", ...keysyms("Kofi"), "ctrl+z");
        expect(await round("first name undo", "key", "--delay", "60", ...keysyms("Kofi"), "ctrl+z")).toBe(undone);
      }
    }
    for (const [name, typed, limit, shown] of [
      ["receipt name", "Rice Jasmine Premium 5kg Bag", 24, "Rice Jasmine Premium 5kg"],
      ["store name", "Adom Fresh Market and Bakery, Kasoa Road Branch", 40, "Adom Fresh Market and Bakery, Kasoa Road"],
      ["review", "rrrrr", 4000, "r".repeat(48)],
    ] as const) {
      expect(await round(`${name} typed`, "type", "--delay", "12", typed)).toBe(`${limit} ${shown}`);
      await round(`${name} copy`, "key", "ctrl+c");
      expect(await round(`${name} paste`, "key", "ctrl+v")).toBe(`${limit} ${shown}`);
      if (name === "store name") {
        await line(/ui: test: ready store name burst\n/);
        lane.burst("123456");
        lane.x("key", "Pause");
        expect(await line(/ui: test: store name burst: (.*) \| (?:lag .*|no keys)\n/)).toEqual(["40 | A scan was read (123456): nothing was entered."]);
        await shot("store", "window-backoffice-store-name-burst-at-limit-1366.png");
      }
    }
    await shot("review", "window-backoffice-review-limit-1366.png");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    await support.close();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
