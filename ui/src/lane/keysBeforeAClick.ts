// A key goes to the text field that had the focus when it went down, even when a click that moved
// the focus on reaches the page first. A web view that hands key presses over one at a time
// (WebKitGTK waits for the page to take each) holds back keys typed just before a click while it
// hands the click over at once: on a busy machine the last digits of a PIN would land in "Repeat
// PIN", clicked right after them. Such a key is typed where it went down, and the focus then goes
// where the click put it.

import { textFieldOf, type TextField } from "./textFields";

const sentTo = new WeakMap<Event, Element>();

/** Where the key press goes: its target, unless the focus was moved for it, to where it went down or back. */
export function whereTyped(e: KeyboardEvent): EventTarget | null {
  return sentTo.get(e) ?? e.target;
}

/** Keeps keys typed before a click in their field, ahead of every other key handler of the window; returns the function that stops it. */
export function keepKeysBeforeAClick(target: Window): () => void {
  const doc = target.document;
  // The last press of the pointer, and the text field that had the focus as it came.
  let click: { at: number; from: TextField } | null = null;
  // The focus lent back to that field for keys typed before the click, and where it goes after.
  let lent: { from: TextField; to: Element | null } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const giveBack = () => {
    clearTimeout(timer);
    if (lent && doc.activeElement === lent.from) {
      if (lent.to instanceof HTMLElement && lent.to.isConnected && lent.to !== doc.body) lent.to.focus();
      else lent.from.blur();
    }
    lent = null;
  };

  const onPointerDown = (event: Event) => {
    giveBack();
    const from = textFieldOf(doc.activeElement);
    click = from ? { at: event.timeStamp, from } : null;
  };

  const onKeyDown = (event: Event) => {
    const e = event as KeyboardEvent;
    const from = click && e.timeStamp < click.at ? click.from : null;
    if (from && from.isConnected && !from.disabled && !from.readOnly) {
      if (doc.activeElement !== from) {
        lent ??= { from, to: doc.activeElement };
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
