// A key goes to the field it was typed for, whichever of it and a click nearby reaches the page
// first. A web view that hands key presses over one at a time (WebKitGTK waits for the page to
// take each) holds back keys typed just before a click while it hands the click over at once: on
// a busy machine the last digits of a PIN would land in "Repeat PIN", clicked right after them.
// Such a key is typed where it went down, and the focus then goes where the click put it. Several
// clicks may overtake the keys typed between them (a name, a click on the price, the price, a
// click on the cost): each key goes to the field of its own stretch, and a Tab among them moves
// the focus for the keys after it, as it would have. The other way round, the web view hands a
// click over only once the page has taken the pointer's move before it, so a key typed just after
// the click may come first. Where the page has heard of the click already (inside the host, which
// tells the page of each input as it hands it over), such a key waits for the click and is then
// typed where the click put the focus, in a field or on a button alike; elsewhere, once the click
// shows it came first, the key is taken out of the field it went to and typed into the one the
// click chose. What came first is judged in lane/inputOrder.ts.

import { inputOrder } from "./inputOrder";
import { putBack, textFieldOf, typedSoFar, type TextField, type Typed } from "./textFields";

const sentTo = new WeakMap<Event, Element>();

/** Where the key press goes: its target, unless the focus was moved for it, to where it went down or back. */
export function whereTyped(e: KeyboardEvent): EventTarget | null {
  return sentTo.get(e) ?? e.target;
}

const MOST_CLICKS_AHEAD = 32;

/** A press of the pointer, what it pressed, and where the keys typed before it go (null: where they come). */
interface Click {
  press: Event;
  on: EventTarget | null;
  from: HTMLElement | null;
}

/** A character typed into a field as it came, with what the field held before it. */
interface TypedKey {
  e: Event;
  ch: string;
  before: Typed;
}

/** A key waits no longer than this for the click made before it. */
const LONGEST_WAIT_MS = 3000;

/** A key that types a character, with no shortcut held. */
const typesText = (e: KeyboardEvent) => e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;

/**
 * Types a key where the focus is now, as the keyboard would have: its press goes to the page's
 * handlers first (the reader's detector, a field's own), and unless one of them takes it, its
 * character goes into the field with the focus, typed as the browser types.
 */
function typeAgain(doc: Document, key: Pick<KeyboardEvent, "key" | "code">): void {
  const at = doc.activeElement ?? doc.body;
  const init = { key: key.key, code: key.code, bubbles: true, cancelable: true, composed: true };
  const down = new KeyboardEvent("keydown", init);
  at.dispatchEvent(down);
  const field = textFieldOf(doc.activeElement);
  if (!down.defaultPrevented && field && takesKeys(field)) doc.execCommand("insertText", false, key.key);
  (doc.activeElement ?? doc.body).dispatchEvent(new KeyboardEvent("keyup", init));
}

/** The keys typed as they came that the page keeps in mind for a click that may yet show they were typed after it. */
const MOST_KEYS_KEPT = 16;

const takesKeys = (el: HTMLElement | null): el is HTMLElement => {
  if (!el?.isConnected) return false;
  const field = textFieldOf(el);
  return field ? !field.disabled && !field.readOnly : !(el as Partial<HTMLButtonElement>).disabled;
};

/** What the field holds once `chars` are typed over what it held before, within its length limit. */
function typedOver(before: Typed, chars: string): string {
  const { value, start, end } = before;
  const at = start ?? value.length;
  const kept = value.slice(0, at) + value.slice(end ?? at);
  const max = before.field.maxLength;
  const room = max >= 0 ? Math.max(0, max - kept.length) : chars.length;
  return kept.slice(0, at) + chars.slice(0, room) + kept.slice(at);
}

/** Keeps keys on their side of the clicks around them, ahead of every other key handler of the window; returns the function that stops it. */
export function keepKeysAroundClicks(target: Window): () => void {
  const doc = target.document;
  // The presses of the pointer that no key typed after them has reached the page since, oldest
  // first: keys still held back went down before one of them, in the field it took the focus from.
  let clicks: Click[] = [];
  // Where the focus is lent for a key typed before a click, for which click, and where it goes after.
  let lent: { field: HTMLElement; click: Click; to: Element | null } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Characters typed into the focused field as they came, newest last.
  let typed: TypedKey[] = [];
  // Keys a click showed were typed after it, to go where it put the focus once it has.
  let moving: TypedKey[] = [];
  let moveTimer: ReturnType<typeof setTimeout> | undefined;
  // Keys made after a click the page has heard of and not yet taken, to be typed once it has.
  let waiting: KeyboardEvent[] = [];
  let waitTimer: ReturnType<typeof setTimeout> | undefined;

  const typeWaiting = () => {
    clearTimeout(waitTimer);
    const keys = waiting;
    waiting = [];
    for (const key of keys) typeAgain(doc, key);
  };

  const giveBack = () => {
    clearTimeout(timer);
    const was = lent;
    lent = null;
    if (was && doc.activeElement === was.field) {
      if (was.to instanceof HTMLElement && was.to.isConnected && was.to !== doc.body) was.to.focus();
      else was.field.blur();
    }
  };

  const onFocusIn = (event: Event) => {
    const to = event.target;
    if (!lent || !(to instanceof HTMLElement) || to === lent.field) return;
    // The focus a click gives, which the web view may give only after keys typed before the
    // click have come: where the focus goes once they are typed.
    if (clicks.some((click) => click.on instanceof Node && click.on.contains(to))) lent.to = to;
    // A held-back key that moved the focus (a Tab) moves it for the keys held back after it.
    else {
      lent.click.from = to;
      lent.field = to;
    }
  };

  /** Types the keys a click overtook into the field the click chose, out of the one they went to. */
  const move = () => {
    clearTimeout(moveTimer);
    const keys = moving;
    moving = [];
    const first = keys[0];
    const to = textFieldOf(doc.activeElement);
    if (!first || !to || to === first.before.field || !takesKeys(to)) return;
    const chars = keys.map((k) => k.ch).join("");
    const from = first.before.field;
    // Only while the field holds what those keys made of it: nothing else has changed it since.
    if (!from.isConnected || from.value !== typedOver(first.before, chars)) return;
    putBack(first.before);
    // Typed as the browser types, so the field's length limit, its undo and its handlers see typing.
    doc.execCommand("insertText", false, chars);
  };

  const onPointerDown = (event: Event) => {
    if (moving.length > 0) move();
    giveBack();
    // Characters of one field, the last typed, none of them named keys: the field held what they made of it.
    const late = typed.filter((k) => inputOrder.before(event, k.e));
    if (late.length > 0 && late.every((k) => k.before.field === late[0]!.before.field)) {
      moving = late;
      // After the press has moved the focus, and before any key after it is typed.
      moveTimer = setTimeout(move);
    }
    typed = [];
    clicks.push({ press: event, on: event.target, from: textFieldOf(doc.activeElement) });
    // A till worked by touch alone may see no key for hours: no key is held back across this many.
    if (clicks.length > MOST_CLICKS_AHEAD) clicks.shift();
    // The click the keys waited for: they are typed once it has put the focus where it goes.
    if (waiting.length > 0 && !waiting.some((key) => inputOrder.pressOnItsWay(key))) {
      clearTimeout(waitTimer);
      waitTimer = setTimeout(typeWaiting);
    }
  };

  const onKeyDown = (event: Event) => {
    const e = event as KeyboardEvent;
    if (moving.length > 0) move();
    // Made after a click that has not come yet: the key waits for it, as do the keys after it.
    if (e.isTrusted && typesText(e) && (waiting.length > 0 || inputOrder.pressOnItsWay(e))) {
      e.preventDefault();
      e.stopImmediatePropagation();
      waiting.push(e);
      if (waiting.length === 1) waitTimer = setTimeout(typeWaiting, LONGEST_WAIT_MS);
      return;
    }
    // Keys come in the order they went down: the clicks made before this one are behind every key to come.
    clicks = clicks.filter((click) => inputOrder.before(e, click.press));
    const click = clicks[0];
    const from = click?.from ?? null;
    if (takesKeys(from)) {
      if (doc.activeElement !== from) {
        lent = { field: from, click: click!, to: lent?.to ?? doc.activeElement };
        from.focus();
        sentTo.set(e, from);
      } else if (lent) lent.click = click!;
      // After the key has typed, unless a key typed after the click takes the focus back first.
      clearTimeout(timer);
      timer = setTimeout(giveBack);
      typed = [];
      return;
    }
    if (lent) {
      giveBack();
      if (doc.activeElement) sentTo.set(e, doc.activeElement);
    }
    const field = textFieldOf(whereTyped(e));
    if (!field || !typesText(e)) {
      // A named key, a shortcut, or a key outside a field: no click moves what came before it.
      if (!["Shift", "CapsLock"].includes(e.key)) typed = [];
      return;
    }
    typed.push({ e, ch: e.key, before: typedSoFar(field) });
    if (typed.length > MOST_KEYS_KEPT) typed.shift();
  };

  target.addEventListener("pointerdown", onPointerDown, { capture: true });
  target.addEventListener("keydown", onKeyDown, { capture: true });
  target.addEventListener("focusin", onFocusIn, { capture: true });
  return () => {
    target.removeEventListener("pointerdown", onPointerDown, { capture: true });
    target.removeEventListener("keydown", onKeyDown, { capture: true });
    target.removeEventListener("focusin", onFocusIn, { capture: true });
    giveBack();
    clearTimeout(moveTimer);
    clearTimeout(waitTimer);
  };
}
