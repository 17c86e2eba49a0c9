import type { Locator, Page } from "playwright-core";

/** The key a reader presses for a character of its code: digits, letters (Shift around capitals) and "-". */
function keyOf(ch: string): { code: string; keyCode: number; shift: boolean } {
  if (/^\d$/.test(ch)) return { code: `Digit${ch}`, keyCode: ch.charCodeAt(0), shift: false };
  if (/^[a-z]$/i.test(ch)) return { code: `Key${ch.toUpperCase()}`, keyCode: ch.toUpperCase().charCodeAt(0), shift: ch !== ch.toLowerCase() };
  if (ch === "-") return { code: "Minus", keyCode: 189, shift: false };
  if (ch === ":") return { code: "Semicolon", keyCode: 186, shift: true };
  if (ch === " ") return { code: "Space", keyCode: 32, shift: false };
  throw new Error(`a reader does not send ${JSON.stringify(ch)}`);
}

const SHIFT = 8;

/**
 * Waits until `stamp` (epoch milliseconds) has passed: no input reaches a page before it happened,
 * so one stamped ahead is sent once its moment is there. The page reads how far its clock stands
 * from the input's by when the input comes.
 */
export const notBefore = (stamp: number) => new Promise((later) => setTimeout(later, Math.max(0, stamp - Date.now())));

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
 *
 * With `pauses` ([after, ms]: after that many characters, or before Enter when it is the code's
 * length) the sender stalls, as a busy machine's does: the rest come that much later, and are
 * stamped so, by real time as well as by their stamps. `at` stamps the burst's first key (epoch
 * milliseconds): a person reaches for the reader some time after their last key. `gap` stamps each
 * character that many milliseconds after the one before, as a reader sends them a few apart.
 */
export async function readerScan(page: Page, code: string, stall?: Stall, pauses: ReadonlyArray<readonly [number, number]> = [], at = Date.now(), gap = 0) {
  const cdp = await page.context().newCDPSession(page);
  let timestamp = at / 1000;
  const parts: Array<Array<Record<string, unknown>>> = [[]];
  let split = Infinity;
  const key = (type: "keyDown" | "keyUp", key: string, code: string, keyCode: number, modifiers: number, text?: string) =>
    parts.at(-1)!.push({ type, key, code, windowsVirtualKeyCode: keyCode, modifiers, timestamp, ...(text === undefined ? {} : { text }) });
  const stalls = [...pauses].sort(([a], [b]) => a - b);
  const pauseAt = (i: number) => {
    const pause = stalls.find(([after]) => after === i);
    if (!pause) return;
    timestamp += pause[1] / 1000;
    parts.push([]);
  };
  for (const [i, ch] of [...code].entries()) {
    pauseAt(i);
    if (i === stall?.after) split = parts.at(-1)!.length;
    const { code: keyCode, keyCode: vk, shift } = keyOf(ch);
    if (shift) key("keyDown", "Shift", "ShiftLeft", 16, SHIFT);
    key("keyDown", ch, keyCode, vk, shift ? SHIFT : 0, ch);
    key("keyUp", ch, keyCode, vk, shift ? SHIFT : 0);
    if (shift) key("keyUp", "Shift", "ShiftLeft", 16, 0);
    timestamp += gap / 1000;
  }
  pauseAt(code.length);
  key("keyDown", "Enter", "Enter", 13, 0, "\r");
  key("keyUp", "Enter", "Enter", 13, 0);
  const send = async (part: Array<Record<string, unknown>>) => {
    await notBefore(Math.max(...part.map((event) => (event.timestamp as number) * 1000)));
    return Promise.all(part.map((event) => cdp.send("Input.dispatchKeyEvent", event as never)));
  };
  try {
    for (const [i, part] of parts.entries()) {
      // The stall the stamps show, in real time too: the page's idle timer sees it as a page would.
      if (i > 0) await new Promise((later) => setTimeout(later, stalls[i - 1]![1]));
      if (!stall || i > 0) {
        await send(part);
        continue;
      }
      await send(part.slice(0, split));
      await stall.handedBack();
      await send(part.slice(split));
    }
  } finally {
    await cdp.detach();
  }
}

/**
 * A person's press of a named key ("Enter"), stamped `at` (epoch milliseconds) whenever it is
 * delivered: a page that fell behind its input gets such presses late, with the time they went down.
 */
export async function keyPressAt(page: Page, key: "Enter", at: number) {
  const cdp = await page.context().newCDPSession(page);
  const event = { key, code: key, windowsVirtualKeyCode: 13, timestamp: at / 1000 };
  try {
    await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...event, text: "\r" });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...event });
  } finally {
    await cdp.detach();
  }
}

/**
 * A person's press of one key, stamped as the machine took it: down at `at` (epoch milliseconds),
 * let go `heldMs` later, as a finger holds a key.
 */
export async function personKey(page: Page, ch: string, at: number, heldMs: number) {
  const cdp = await page.context().newCDPSession(page);
  const { code, keyCode } = keyOf(ch);
  const event = { key: ch, code, windowsVirtualKeyCode: keyCode, modifiers: 0 };
  try {
    await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...event, text: ch, timestamp: at / 1000 });
    await notBefore(at + heldMs);
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...event, timestamp: (at + heldMs) / 1000 });
  } finally {
    await cdp.detach();
  }
}

/** How keys and a click amid them are sent: see `keysWithClick`. */
export interface KeysAroundAClick {
  /** Milliseconds between the keys' stamps: 5 for a reader. */
  gap?: number;
  /** Milliseconds a busy machine's sender stood still before the click. */
  stall?: number;
  /** Whether Enter ends the keys, as a reader's burst. */
  enter?: boolean;
}

/**
 * Keys of `code` in Chromium, a key every `gap` ms (by default a reader's burst, ended by Enter),
 * with a click on `target` amid them, after `after` characters: all handed to the browser at once,
 * in that order, as a cashier taps the screen while the reader sends. With `stall`, the sender of
 * a busy machine stood still that many ms before the click: the click and the keys after it are
 * stamped so.
 */
export async function keysWithClick(page: Page, code: string, target: Locator, after: number, { gap = 5, stall = 0, enter = true }: KeysAroundAClick = {}) {
  const box = (await target.boundingBox())!;
  const cdp = await page.context().newCDPSession(page);
  const keys = [...code].map((ch) => ({ ch, ...keyOf(ch) }));
  // Stamped as the reader sent them, all before they are handed over.
  const at = Date.now() - (keys.length + 1) * gap - stall;
  const stamp = (i: number) => (at + i * gap + (i >= after ? stall : 0)) / 1000;
  const key = (type: "keyDown" | "keyUp", ch: string, keyCode: string, vk: number, i: number) =>
    cdp.send("Input.dispatchKeyEvent", {
      type,
      key: ch,
      code: keyCode,
      windowsVirtualKeyCode: vk,
      timestamp: stamp(i),
      ...(type === "keyDown" ? { text: ch === "Enter" ? "\r" : ch } : {}),
    });
  const pointer = { x: box.x + box.width / 2, y: box.y + box.height / 2, button: "left" as const, clickCount: 1, timestamp: (at + (after - 0.5) * gap + stall) / 1000 };
  try {
    const sent: Array<Promise<unknown>> = [];
    for (const [i, { ch, code: keyCode, keyCode: vk }] of keys.entries()) {
      if (i === after) {
        sent.push(cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", ...pointer }));
        sent.push(cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...pointer }));
      }
      sent.push(key("keyDown", ch, keyCode, vk, i), key("keyUp", ch, keyCode, vk, i));
    }
    if (after === keys.length) {
      sent.push(cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", ...pointer }));
      sent.push(cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...pointer }));
    }
    if (enter) sent.push(key("keyDown", "Enter", "Enter", 13, keys.length), key("keyUp", "Enter", "Enter", 13, keys.length));
    await Promise.all(sent);
  } finally {
    await cdp.detach();
  }
}
