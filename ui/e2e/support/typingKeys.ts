// A person's keys in Chromium, as the browser's own input pipeline takes them: a paste through the
// clipboard, a held key's repeats, and a record of what a field held as each key came.
import type { Locator, Page } from "playwright-core";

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
