// A person's keys in Chromium, as the browser's own input pipeline takes them: a paste through the
// clipboard, a held key's repeats, and a record of what a field held as each key came.
import type { Locator, Page } from "playwright-core";
import { notBefore } from "./readerKeys";

/** Copies `text` to the clipboard with Ctrl+C from a box of its own, then pastes it over all the field holds with Ctrl+V. */
export async function pasteOver(page: Page, field: Locator, text: string) {
  await page.evaluate((text) => {
    const source = document.createElement("textarea");
    source.id = "clipboard-source";
    source.value = text;
    document.body.append(source);
    source.focus();
    source.select();
  }, text);
  await page.keyboard.press("Control+C");
  await page.evaluate(() => document.getElementById("clipboard-source")!.remove());
  await field.focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Control+V");
}

/** The key of a digit, a letter, a point or Tab, as the browser's input pipeline takes it. */
const charKey = (ch: string) =>
  ch === "Tab"
    ? { key: ch, code: "Tab", windowsVirtualKeyCode: 9 }
    : ch === "."
      ? { key: ch, code: "Period", windowsVirtualKeyCode: 190, text: ch }
      : { key: ch, code: /^\d$/.test(ch) ? `Digit${ch}` : `Key${ch.toUpperCase()}`, windowsVirtualKeyCode: ch.toUpperCase().charCodeAt(0), text: ch };

/** A character key held down: its first press and `presses - 1` repeats, then its release. */
export async function holdKey(page: Page, ch: string, presses: number) {
  const cdp = await page.context().newCDPSession(page);
  const key = charKey(ch);
  try {
    for (let i = 0; i < presses; i++) await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...key, autoRepeat: i > 0 });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key, text: undefined });
  } finally {
    await cdp.detach();
  }
}

/**
 * From now on the page notes, as each character key goes down, what the field it goes to holds:
 * a key typed as it comes is in its field before the next one goes down. `typedSoFar` answers the
 * notes since the last call.
 */
export async function recordTyping(page: Page) {
  await page.evaluate(() => {
    const notes: string[] = [];
    (window as unknown as { typingNotes: string[] }).typingNotes = notes;
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.key.length === 1 && (e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement)) notes.push(e.target.value);
      },
      true,
    );
  });
  return {
    typedSoFar: () => page.evaluate(() => (window as unknown as { typingNotes: string[] }).typingNotes.splice(0)),
  };
}

/** A click on an element, or a digit, letter, point or Tab key, and its stamp (epoch milliseconds). */
export type StampedInput = readonly ["click", Locator, number] | readonly ["key", string, number];

/**
 * Clicks and keys handed to the page in the order given, each stamped as given and none before its
 * stamp: an input stamped before one that reaches the page ahead of it went down first, as a web
 * view on a busy machine delivers them (it hands keys over one at a time, and a click only once the
 * pointer's move before it is taken).
 */
export async function inputsInOrder(page: Page, inputs: readonly StampedInput[]) {
  // Where each click goes, found first: the inputs then follow each other as closely as the stamps allow.
  const boxes = await Promise.all(inputs.map(([kind, what]) => (kind === "click" ? what.boundingBox() : null)));
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const [i, [kind, what, at]] of inputs.entries()) {
      await notBefore(at);
      if (kind === "click") {
        const box = boxes[i]!;
        const pointer = { x: box.x + box.width / 2, y: box.y + box.height / 2, button: "left" as const, clickCount: 1, timestamp: at / 1000 };
        await cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", ...pointer });
        await cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...pointer });
      } else {
        const key = charKey(what);
        // A key that types nothing goes down raw, as the browser's own Tab does.
        await cdp.send("Input.dispatchKeyEvent", { type: "text" in key ? "keyDown" : "rawKeyDown", ...key, timestamp: at / 1000 });
        await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key, text: undefined, timestamp: at / 1000 });
      }
    }
  } finally {
    await cdp.detach();
  }
}

/** Clicks, each on its element stamped as given, then keys each stamped as given: a key stamped before a click went down before it, and reaches the page after it. */
export const clicksBeforeKeys = (page: Page, clicks: ReadonlyArray<readonly [Locator, number]>, keys: ReadonlyArray<readonly [string, number]>) =>
  inputsInOrder(page, [...clicks.map(([el, at]) => ["click", el, at] as const), ...keys.map(([ch, at]) => ["key", ch, at] as const)]);
