import type { Page } from "playwright-core";

/** The key a reader presses for a character of its code: digits, letters (Shift around capitals) and "-". */
function keyOf(ch: string): { code: string; keyCode: number; shift: boolean } {
  if (/^\d$/.test(ch)) return { code: `Digit${ch}`, keyCode: ch.charCodeAt(0), shift: false };
  if (/^[a-z]$/i.test(ch)) return { code: `Key${ch.toUpperCase()}`, keyCode: ch.toUpperCase().charCodeAt(0), shift: ch !== ch.toLowerCase() };
  if (ch === "-") return { code: "Minus", keyCode: 189, shift: false };
  throw new Error(`a reader does not send ${JSON.stringify(ch)}`);
}

const SHIFT = 8;

/**
 * A scanner's or badge reader's burst as real key input in Chromium: through the browser's own
 * input pipeline, so the keys go wherever the focus is (a frame included), each stamped with the
 * moment the burst began, as a reader's keys arrive together; a loaded machine cannot pull them
 * apart into typing. The code's characters, Shift pressed and released around each capital, and Enter.
 */
export async function readerScan(page: Page, code: string) {
  const cdp = await page.context().newCDPSession(page);
  const timestamp = Date.now() / 1000;
  const send = (type: "keyDown" | "keyUp", key: string, code: string, keyCode: number, modifiers: number, text?: string) =>
    cdp.send("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode, modifiers, timestamp, ...(text === undefined ? {} : { text }) });
  try {
    for (const ch of code) {
      const { code: keyCode, keyCode: vk, shift } = keyOf(ch);
      if (shift) await send("keyDown", "Shift", "ShiftLeft", 16, SHIFT);
      await send("keyDown", ch, keyCode, vk, shift ? SHIFT : 0, ch);
      await send("keyUp", ch, keyCode, vk, shift ? SHIFT : 0);
      if (shift) await send("keyUp", "Shift", "ShiftLeft", 16, 0);
    }
    await send("keyDown", "Enter", "Enter", 13, 0, "\r");
    await send("keyUp", "Enter", "Enter", 13, 0);
  } finally {
    await cdp.detach();
  }
}
