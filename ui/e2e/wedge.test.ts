// The wedge detector attached to a real page in Chromium: which keys the page still sees.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import ts from "typescript";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchChromium } from "./support/browser";
import { readerScan } from "./support/readerKeys";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const detectorModule = ts.transpileModule(readFileSync(resolve(__dirname, "../src/lane/wedgeDetector.ts"), "utf8"), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;

/** A page holding the given fields, with `attachWedge` on its window. */
async function detectorPage(html: string) {
  const page = await browser.newPage();
  await page.setContent(html);
  await page.addScriptTag({ type: "module", content: `${detectorModule}\nwindow.attachWedge = attachWedge;` });
  await page.waitForFunction(() => "attachWedge" in window);
  return page;
}

test("a burst is swallowed and reported once; typed keys, text fields, capture fields, modifiers and a detached page pass as they should", async () => {
  const page = await detectorPage('<input id="name"><input id="code" data-scan-capture><div data-scan-capture><input id="count" value="0"></div>');

  const result = await page.evaluate(async () => {
    const seen: string[] = [];
    const scans: string[] = [];
    const keys: string[] = [];
    const typed: string[] = [];
    window.addEventListener("keydown", (e) => seen.push(e.key));
    const attach = (window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge }).attachWedge;
    const detach = attach(window, { immediateKeys: ["*"], maxInterKeyMs: 200, minLength: 6 }, {
      onScan: (data) => scans.push(data),
      onKeys: (k) => void keys.push(...k),
    });
    const field = (id: string) => document.getElementById(id) as HTMLInputElement;
    field("count").addEventListener("input", () => typed.push(field("count").value));
    const press = (key: string, target: EventTarget = document.body, init: KeyboardEventInit = {}) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
    // Gaps well beyond the burst limit, which is wide so a loaded machine still sees one burst.
    const quiet = () => new Promise((r) => setTimeout(r, 600));

    for (const ch of "6001234567890") press(ch);
    press("Enter");
    await quiet();
    press("4");
    await quiet();
    press("5", field("name"));
    press("8", field("code"));
    press("c", document.body, { ctrlKey: true });
    await quiet();
    // A field inside a capture element: a burst there is a scan and types nothing, its Enter goes
    // nowhere; a person's keys go in at the caret, and a click hands them back before it acts.
    field("count").focus();
    field("count").setSelectionRange(0, 1);
    for (const ch of "04C7E1F9") press(ch, field("count"));
    press("Enter", field("count"));
    await quiet();
    press("1", field("count"));
    press("2", field("count"));
    const beforeClick = field("count").value;
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    const afterClick = field("count").value;
    await quiet();
    detach();
    press("7");
    await quiet();
    return { seen, scans, keys, typed, beforeClick, afterClick, code: field("code").value };
  });

  expect(result.scans).toEqual(["6001234567890", "04C7E1F9"]);
  expect(result.keys).toEqual(["4"]);
  expect(result.code).toBe("8");
  expect(result).toMatchObject({ beforeClick: "0", afterClick: "12", typed: ["12"] });
  expect(result.seen).toEqual(["5", "c", "7"]);
});

test("prefix mode with real keys: in a capture field a prefixed burst is one scan that types nothing; a person's typing and Enter reach the field as ever", async () => {
  const page = await detectorPage('<div data-scan-capture><input id="count"></div>');
  await page.evaluate(() => {
    const w = window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge; scans: string[]; enters: number };
    w.scans = [];
    w.enters = 0;
    w.attachWedge(window, { prefix: "F2", immediateKeys: ["*"] }, { onScan: (data) => w.scans.push(data), onKeys: () => undefined });
    const field = document.getElementById("count")!;
    field.addEventListener("keydown", (e) => void (e.key === "Enter" && w.enters++));
    field.focus();
  });
  await page.keyboard.type("12");
  await page.keyboard.press("F2");
  await page.keyboard.type("04C7E1F9");
  await page.keyboard.press("Enter");
  await page.keyboard.type("3");
  await page.keyboard.press("Enter");
  expect(await page.locator("#count").inputValue()).toBe("123");
  expect(await page.evaluate(() => (window as unknown as { scans: string[]; enters: number }).scans)).toEqual(["04C7E1F9"]);
  expect(await page.evaluate(() => (window as unknown as { enters: number }).enters)).toBe(1);
});

test("a burst the page fell behind on, its first keys handed back into a capture field by the idle timer, is taken back out and read whole by its time stamps", async () => {
  const page = await detectorPage('<div data-scan-capture><input id="count" value="0"></div>');
  const result = await page.evaluate(async () => {
    const attach = (window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge }).attachWedge;
    const scans: string[] = [];
    const field = document.getElementById("count") as HTMLInputElement;
    const values: string[] = [];
    field.addEventListener("input", () => values.push(field.value));
    attach(window, { immediateKeys: ["*"], maxInterKeyMs: 30, minLength: 6 }, { onScan: (data) => scans.push(data), onKeys: () => undefined });
    field.focus();
    field.select();
    const enters: string[] = [];
    field.addEventListener("keydown", (e) => void (e.key === "Enter" && enters.push(field.value)));
    // The reader stamps its keys together; the page handles the first, then stalls past the idle flush.
    const at = performance.now();
    const press = (key: string, stamp: number) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      Object.defineProperty(event, "timeStamp", { value: stamp });
      field.dispatchEvent(event);
    };
    press("6", at);
    await new Promise((r) => setTimeout(r, 300));
    const stalled = field.value;
    for (const [i, ch] of [..."031000000107"].entries()) press(ch, at + 1 + i);
    press("Enter", at + 14);
    // The text is back as it was, selection included. A person who pauses past the burst's gap
    // keeps what the timer typed.
    press("4", performance.now());
    await new Promise((r) => setTimeout(r, 300));
    press("Enter", performance.now());
    return { stalled, scans, values, final: field.value, enters };
  });
  expect(result).toEqual({ stalled: "6", scans: ["6031000000107"], values: ["6", "0", "4"], final: "4", enters: ["4"] });
});

test("a burst the page fell behind on outside any field, its first keys handed to the screen by the idle timer, has them taken back and is read whole, however often it stalled, and whether or not the timer ran before the keys after a stall came", async () => {
  const page = await detectorPage("<p>lane</p>");
  const result = await page.evaluate(async () => {
    const attach = (window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge }).attachWedge;
    const scans: string[] = [];
    const screen: string[] = [];
    const enters: number[] = [];
    let handed = () => {};
    const handedBack = () => new Promise<void>((r) => (handed = r));
    attach(window, { immediateKeys: ["*"], maxInterKeyMs: 30, minLength: 6 }, {
      onScan: (data) => scans.push(data),
      onKeys: (keys) => {
        screen.push(...keys);
        handed();
        return () => void screen.splice(-keys.length);
      },
    });
    window.addEventListener("keydown", (e) => void (e.key === "Enter" && enters.push(screen.length)));
    const press = (key: string, stamp: number) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      Object.defineProperty(event, "timeStamp", { value: stamp });
      document.body.dispatchEvent(event);
    };
    // Stalled twice; the five keys left with the Enter are too few to be a scan on their own.
    const at = performance.now();
    const stalls: string[][] = [];
    for (const [part, from] of [["60", 0], ["310", 2], ["0000107", 5]] as const) {
      const back = handedBack();
      for (const [i, ch] of [...part].entries()) press(ch, at + from + i);
      if (part !== "0000107") {
        await back;
        stalls.push([...screen]);
      }
    }
    press("Enter", at + 12);
    const afterBurst = [...screen];
    // A person who pauses past the burst's gap keeps what went to the screen.
    let back = handedBack();
    press("4", performance.now());
    await back;
    back = handedBack();
    press("2", performance.now() + 100);
    await back;
    press("Enter", performance.now() + 200);
    // The page behind its input, before its idle timer has handed back what it holds: a badge's
    // keys and the Enter its sender stalled 100 ms come together; and a badge whose first keys the
    // timer handed back, its next keys still held when those after a second stall come.
    const late = performance.now();
    for (const [i, ch] of [..."04E83F51"].entries()) press(ch, late + i);
    press("Enter", late + 107);
    back = handedBack();
    // Stamped no later than now: the timer hands back whatever is held once the keyboard is quiet.
    const later = performance.now();
    for (const [i, ch] of [..."04"].entries()) press(ch, later + i);
    await back;
    for (const [i, ch] of [..."E83"].entries()) press(ch, later + 91 + i);
    for (const [i, ch] of [..."F51"].entries()) press(ch, later + 212 + i);
    press("Enter", later + 214);
    return { stalls, scans, afterBurst, final: screen, enters };
  });
  expect(result).toEqual({
    stalls: [["6", "0"], ["6", "0", "3", "1", "0"]],
    scans: ["603100000107", "04E83F51", "04E83F51"],
    afterBurst: [],
    final: ["4", "2"],
    enters: [2],
  });
});

test("bursts a busy sender stamped apart are read whole with real keys: a money field keeps the person's 2 and their Enter presses nothing; typing and Space on a tick box or a radio act as ever", async () => {
  const page = await detectorPage(
    '<div data-scan-capture><input id="amount" value="2"><label><input type="checkbox" id="tick"> tick</label><input type="radio" id="pick"></div>',
  );
  type Seen = { scans: string[]; enters: number };
  const seen = () => page.evaluate(() => ({ ...(window as unknown as { seen: Seen }).seen }));
  await page.evaluate(() => {
    const w = window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge; seen: Seen };
    w.seen = { scans: [], enters: 0 };
    w.attachWedge(window, { immediateKeys: ["*"], maxInterKeyMs: 30, minLength: 6 }, { onScan: (data) => w.seen.scans.push(data), onKeys: () => undefined });
    // An Enter that reaches the page would press or submit whatever holds the focus.
    window.addEventListener("keydown", (e) => void (e.key === "Enter" && w.seen.enters++));
    const amount = document.getElementById("amount") as HTMLInputElement;
    amount.focus();
    amount.setSelectionRange(1, 1);
  });
  const amount = page.locator("#amount");
  const bursts: Array<[string, Array<[number, number]>]> = [
    ["6031000000107", [[1, 120]]],
    ["04C7E1F9", [[3, 60], [6, 110]]],
    ["04C7E1F9", [[8, 150]]],
    ["0492B6DA", [[4, 40]]],
  ];
  for (const [i, [code, pauses]] of bursts.entries()) {
    await readerScan(page, code, undefined, pauses);
    await expect.poll(async () => (await seen()).scans.length).toBe(i + 1);
    expect(await amount.inputValue()).toBe("2");
  }
  expect(await seen()).toEqual({ scans: bursts.map(([code]) => code), enters: 0 });

  // A person's keys, slower than any burst, type and their Enter goes on to the page.
  await page.keyboard.type("1200", { delay: 120 });
  await page.keyboard.press("Enter");
  await expect.poll(async () => (await seen()).enters).toBe(1);
  expect(await amount.inputValue()).toBe("21200");
  expect((await seen()).scans).toHaveLength(bursts.length);
  // A code typed fast, then Tab and Enter, as a supervisor types a PIN and goes to the button: a person's.
  await page.keyboard.type("900:9175");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await expect.poll(async () => (await seen()).enters).toBe(2);
  expect(await amount.inputValue()).toBe("21200900:9175");
  expect((await seen()).scans).toHaveLength(bursts.length);

  for (const control of ["#tick", "#pick"]) {
    await page.locator(control).focus();
    await page.keyboard.press("Space");
    await expect.poll(() => page.locator(control).isChecked()).toBe(true);
  }
  await page.locator("#tick").focus();
  await page.keyboard.press("Space");
  await expect.poll(() => page.locator("#tick").isChecked()).toBe(false);
});
