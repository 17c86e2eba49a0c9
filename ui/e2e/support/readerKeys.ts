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
 * input pipeline, so the keys go wherever the focus is (a frame included). The code's characters,
 * Shift pressed and released around each capital, and Enter. Every key is stamped with the moment
 * the burst began and all are sent at once, without waiting for each to be answered, as a reader's
 * keys arrive together: a loaded machine can pull apart neither their stamps nor their arrival.
 */
export async function readerScan(page: Page, code: string) {
  const cdp = await page.context().newCDPSession(page);
  const timestamp = Date.now() / 1000;
  const events: Array<Record<string, unknown>> = [];
  const key = (type: "keyDown" | "keyUp", key: string, code: string, keyCode: number, modifiers: number, text?: string) =>
    events.push({ type, key, code, windowsVirtualKeyCode: keyCode, modifiers, timestamp, ...(text === undefined ? {} : { text }) });
  for (const ch of code) {
    const { code: keyCode, keyCode: vk, shift } = keyOf(ch);
    if (shift) key("keyDown", "Shift", "ShiftLeft", 16, SHIFT);
    key("keyDown", ch, keyCode, vk, shift ? SHIFT : 0, ch);
    key("keyUp", ch, keyCode, vk, shift ? SHIFT : 0);
    if (shift) key("keyUp", "Shift", "ShiftLeft", 16, 0);
  }
  key("keyDown", "Enter", "Enter", 13, 0, "\r");
  key("keyUp", "Enter", "Enter", 13, 0);
  try {
    await Promise.all(events.map((event) => cdp.send("Input.dispatchKeyEvent", event as never)));
  } finally {
    await cdp.detach();
  }
}
