// The wedge detector attached to a real page in Chromium: which keys the page still sees.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchChromium } from "./support/browser";
import { pageBundle } from "./support/pageBundle";
import { personKey, readerScan } from "./support/readerKeys";

let browser: Browser;
let detectorModule: string;
beforeAll(async () => {
  browser = await launchChromium();
  detectorModule = await pageBundle("src/lane/wedgeDetector.ts");
});
afterAll(async () => {
  await browser?.close();
});

/** A page holding the given fields, with `attachWedge` on its window. */
async function detectorPage(html: string) {
  const page = await browser.newPage();
  await page.setContent(html);
  // The bundle's exports are the global posTestBundle's.
  await page.addScriptTag({ content: `${detectorModule}\nwindow.attachWedge = posTestBundle.attachWedge;` });
  await page.waitForFunction(() => "attachWedge" in window);
  return page;
}

test("a burst is swallowed and reported once; typed keys, text fields, modifiers and a detached page pass as they should", async () => {
  const page = await detectorPage('<input id="name">');

  const result = await page.evaluate(async () => {
    const seen: string[] = [];
    const scans: string[] = [];
    const keys: string[] = [];
    window.addEventListener("keydown", (e) => seen.push(e.key));
    const attach = (window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge }).attachWedge;
    const detach = attach(window, { immediateKeys: ["*"], maxInterKeyMs: 200, minLength: 6 }, {
      onScan: (data) => scans.push(data),
      onKeys: (k) => void keys.push(...k),
    });
    const press = (key: string, target: EventTarget = document.body, init: KeyboardEventInit = {}) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
    // Gaps well beyond the burst limit, which is wide so a loaded machine still sees one burst.
    const quiet = () => new Promise((r) => setTimeout(r, 600));

    for (const ch of "6001234567890") press(ch);
    press("Enter");
    await quiet();
    press("4");
    await quiet();
    press("5", document.getElementById("name")!);
    press("c", document.body, { ctrlKey: true });
    await quiet();
    detach();
    press("7");
    await quiet();
    return { seen, scans, keys };
  });

  expect(result).toEqual({ scans: ["6001234567890"], keys: ["4"], seen: ["5", "c", "7"] });
});

type Seen = { scans: string[]; keys: string[]; enters: number };

/** The detector on the window with the lane's timing; answers what it read, the keys it handed to the screen, and each Enter that reached the page. */
async function laneTimingPage(html: string) {
  const page = await detectorPage(html);
  await page.evaluate(() => {
    const w = window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge; seen: Seen };
    w.seen = { scans: [], keys: [], enters: 0 };
    w.attachWedge(
      window,
      { immediateKeys: ["*"], maxInterKeyMs: 30, minLength: 6 },
      { onScan: (data) => w.seen.scans.push(data), onKeys: (keys) => void w.seen.keys.push(...keys) },
    );
    // An Enter that reaches the page would press or submit whatever holds the focus.
    window.addEventListener("keydown", (e) => void (e.key === "Enter" && w.seen.enters++));
  });
  return { page, seen: () => page.evaluate(() => structuredClone((window as unknown as { seen: Seen }).seen)) };
}

test("in a capture field the browser types a person's keys as they come, within the field's limit, Ctrl+Z undoes them, and a burst typed there is taken back out, selection and all, its Enter reaching nothing", async () => {
  const { page, seen } = await laneTimingPage('<div data-scan-capture><input id="count" value="0" maxlength="6"></div>');
  const count = page.locator("#count");
  const selection = () => count.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd]);
  await count.evaluate((el: HTMLInputElement) => {
    el.focus();
    el.setSelectionRange(0, 1);
    (window as unknown as { typed: string[] }).typed = [];
    // What the field holds as each key's keydown goes on to the page: the key before it is in already.
    window.addEventListener("keydown", () => void (window as unknown as { typed: string[] }).typed.push(el.value));
  });
  await readerScan(page, "04C7E1F9");
  await expect.poll(async () => (await seen()).scans).toEqual(["04C7E1F9"]);
  expect({ value: await count.inputValue(), selection: await selection(), enters: (await seen()).enters }).toEqual({ value: "0", selection: [0, 1], enters: 0 });

  await count.evaluate(() => void ((window as unknown as { typed: string[] }).typed = []));
  await page.keyboard.type("1234567");
  expect(await count.inputValue()).toBe("123456");
  expect(await page.evaluate(() => (window as unknown as { typed: string[] }).typed)).toEqual(["0", "1", "12", "123", "1234", "12345", "123456"]);
  await page.keyboard.press("Control+Z");
  expect(await count.inputValue()).toBe("0");
  expect(await seen()).toEqual({ scans: ["04C7E1F9"], keys: [], enters: 0 });
});

test("a burst whose first keys came while a button had the focus, the rest in the field a new screen focused, is one scan: the field keeps what it held, the screen gets no keys", async () => {
  const { page, seen } = await laneTimingPage('<div data-scan-capture><button id="next">Next</button><input id="count" value="7"></div>');
  await page.evaluate(() => {
    const count = document.getElementById("count") as HTMLInputElement;
    let keys = 0;
    // The third key's screen takes the focus to its field, as a new step does.
    window.addEventListener("keydown", (e) => void (e.key.length === 1 && ++keys === 3 && count.focus()));
    document.getElementById("next")!.focus();
  });
  await readerScan(page, "04E83F51");
  await expect.poll(async () => (await seen()).scans).toEqual(["04E83F51"]);
  expect({ count: await page.locator("#count").inputValue(), ...(await seen()) }).toEqual({ count: "7", scans: ["04E83F51"], keys: [], enters: 0 });
});

test("a burst whose first keys the idle timer let go of, the page behind its input, is taken back out of the field it was typed into and read whole by its time stamps; a person's keys after a pause stay", async () => {
  const { page, seen } = await laneTimingPage('<div data-scan-capture><input id="amount" value="5"></div>');
  const amount = page.locator("#amount");
  await amount.evaluate((el: HTMLInputElement) => {
    el.focus();
    el.setSelectionRange(1, 1);
  });
  // The page's timer runs after the detector's, which the keys before it armed: their run was let go of as typing.
  const timerRan = { handedBack: () => page.evaluate(() => new Promise((r) => setTimeout(r, 300))) };
  // Stalled after its first key; after 8, leaving 5 with the Enter, too few for a scan on their own; a badge after 3.
  const bursts: Array<[string, number]> = [
    ["6031000000107", 1],
    ["6031000000107", 8],
    ["04E83F51", 3],
  ];
  for (const [i, [code, after]] of bursts.entries()) {
    await readerScan(page, code, { after, ...timerRan });
    await expect.poll(async () => (await seen()).scans.length).toBe(i + 1);
    expect(await amount.inputValue()).toBe("5");
  }
  expect(await seen()).toEqual({ scans: bursts.map(([code]) => code), keys: [], enters: 0 });
  await page.keyboard.type("4", { delay: 120 });
  await page.keyboard.press("Enter");
  await expect.poll(async () => (await seen()).enters).toBe(1);
  expect(await amount.inputValue()).toBe("54");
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
  const { page, seen } = await laneTimingPage(
    '<div data-scan-capture><input id="amount" value="2"><label><input type="checkbox" id="tick"> tick</label><input type="radio" id="pick"></div>',
  );
  await page.evaluate(() => {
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
  expect(await seen()).toEqual({ scans: bursts.map(([code]) => code), keys: [], enters: 0 });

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

test("a key a finger pressed just before a burst stays where it was typed, and the burst is read whole; a reader's first key, let go at once before a stall, is the burst's", async () => {
  const { page, seen } = await laneTimingPage('<div data-scan-capture><input id="amount" value="5"></div>');
  const amount = page.locator("#amount");
  await amount.evaluate((el: HTMLInputElement) => {
    el.focus();
    el.setSelectionRange(1, 1);
  });
  // Held 80 ms, the burst 150 ms after it was pressed: closer than a stalled burst's keys may be.
  const at = Date.now();
  await personKey(page, "2", at, 80);
  await readerScan(page, "6031000000107", undefined, [], at + 150);
  await expect.poll(async () => (await seen()).scans).toEqual(["6031000000107"]);
  expect(await amount.inputValue()).toBe("52");

  await readerScan(page, "6031000000107", undefined, [[1, 150]], Date.now() + 1000);
  await expect.poll(async () => (await seen()).scans).toHaveLength(2);
  expect({ amount: await amount.inputValue(), ...(await seen()) }).toEqual({ amount: "52", scans: ["6031000000107", "6031000000107"], keys: [], enters: 0 });
});
