// A key goes to the text field that had the focus when it went down, even when a click that moved
// the focus on reaches the page first. A web view that hands key presses over one at a time
// (WebKitGTK waits for the page to take each) holds back keys typed just before a click while it
// hands the click over at once: on a busy machine the last digits of a PIN would land in "Repeat
// PIN", clicked right after them. Such a key is typed where it went down, and the focus then goes
// where the click put it. Several clicks may overtake the keys typed between them (a name, a click
// on the price, the price, a click on the cost): each key goes to the field of its own stretch.

import { textFieldOf, type TextField } from "./textFields";

const sentTo = new WeakMap<Event, Element>();

/** Where the key press goes: its target, unless the focus was moved for it, to where it went down or back. */
export function whereTyped(e: KeyboardEvent): EventTarget | null {
  return sentTo.get(e) ?? e.target;
}

const MOST_CLICKS_AHEAD = 32;

/** A press of the pointer, and the text field that had the focus as it came (null for none). */
interface Click {
  at: number;
  from: TextField | null;
}

/** Keeps keys typed before a click in their field, ahead of every other key handler of the window; returns the function that stops it. */
export function keepKeysBeforeAClick(target: Window): () => void {
  const doc = target.document;
  // The presses of the pointer that no key typed after them has reached the page since, oldest
  // first: keys still held back went down before one of them, in the field it took the focus from.
  let clicks: Click[] = [];
  // The field the focus is lent to for keys typed before a click, and where it goes after.
  let lent: { field: TextField; to: Element | null } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const giveBack = () => {
    clearTimeout(timer);
    if (lent && doc.activeElement === lent.field) {
      if (lent.to instanceof HTMLElement && lent.to.isConnected && lent.to !== doc.body) lent.to.focus();
      else lent.field.blur();
    }
    lent = null;
  };

  const onPointerDown = (event: Event) => {
    giveBack();
    clicks.push({ at: event.timeStamp, from: textFieldOf(doc.activeElement) });
    // A till worked by touch alone may see no key for hours: no key is held back across this many.
    if (clicks.length > MOST_CLICKS_AHEAD) clicks.shift();
  };

  const onKeyDown = (event: Event) => {
    const e = event as KeyboardEvent;
    // Keys come in the order they went down: the clicks before this one are behind every key to come.
    clicks = clicks.filter((click) => click.at > e.timeStamp);
    const from = clicks[0]?.from;
    if (from && from.isConnected && !from.disabled && !from.readOnly) {
      if (doc.activeElement !== from) {
        lent = { field: from, to: lent?.to ?? doc.activeElement };
        from.focus();
        sentTo.set(e, from);
      }
      // After the key has typed, unless a key typed after the click takes the focus back first.
      clearTimeout(timer);
      timer = setTimeout(giveBack);
    } else if (lent) {
      giveBack();
      if (doc.activeElement) sentTo.set(e, doc.activeElement);
    }
  };

  target.addEventListener("pointerdown", onPointerDown, { capture: true });
  target.addEventListener("keydown", onKeyDown, { capture: true });
  return () => {
    target.removeEventListener("pointerdown", onPointerDown, { capture: true });
    target.removeEventListener("keydown", onKeyDown, { capture: true });
    giveBack();
  };
}
