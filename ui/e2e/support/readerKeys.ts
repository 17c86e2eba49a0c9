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
 * A page that falls behind a burst after its first `after` characters, long enough for its idle
 * timer to hand them back as typing: the rest arrive once `handedBack` has seen the screen show
 * them, stamped as the reader sent them.
 */
export interface Stall {
  after: number;
  handedBack(): Promise<unknown>;
}

/**
 * A scanner's or badge reader's burst as real key input in Chromium: through the browser's own
 * input pipeline, so the keys go wherever the focus is (a frame included). The code's characters,
 * Shift pressed and released around each capital, and Enter. Every key is stamped with the moment
 * the burst began and all are sent at once, without waiting for each to be answered, as a reader's
 * keys arrive together: a loaded machine can pull apart neither their stamps nor their arrival.
 */
export async function readerScan(page: Page, code: string, stall?: Stall) {
  const cdp = await page.context().newCDPSession(page);
  const timestamp = Date.now() / 1000;
  const events: Array<Record<string, unknown>> = [];
  let split = Infinity;
  const key = (type: "keyDown" | "keyUp", key: string, code: string, keyCode: number, modifiers: number, text?: string) =>
    events.push({ type, key, code, windowsVirtualKeyCode: keyCode, modifiers, timestamp, ...(text === undefined ? {} : { text }) });
  for (const [i, ch] of [...code].entries()) {
    if (i === stall?.after) split = events.length;
    const { code: keyCode, keyCode: vk, shift } = keyOf(ch);
    if (shift) key("keyDown", "Shift", "ShiftLeft", 16, SHIFT);
    key("keyDown", ch, keyCode, vk, shift ? SHIFT : 0, ch);
    key("keyUp", ch, keyCode, vk, shift ? SHIFT : 0);
    if (shift) key("keyUp", "Shift", "ShiftLeft", 16, 0);
  }
  key("keyDown", "Enter", "Enter", 13, 0, "\r");
  key("keyUp", "Enter", "Enter", 13, 0);
  const send = (part: typeof events) => Promise.all(part.map((event) => cdp.send("Input.dispatchKeyEvent", event as never)));
  try {
    await send(events.slice(0, split));
    if (stall) {
      await stall.handedBack();
      await send(events.slice(split));
    }
  } finally {
    await cdp.detach();
  }
}
