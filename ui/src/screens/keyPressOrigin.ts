// A key press acts only on the element where it went down.
//
// A keydown handler may open a step whose dialog takes the focus at once (Enter on "Other cash"
// opens the cash step and its pad takes the focus). The same press then
// goes on: its keypress clicks the newly focused button (Enter), a held key repeats onto it, and
// its keyup lands there. Each of those is dropped here, before any handler or the browser's own
// action sees it, so one press does one thing. A held Enter's repeats on a button are dropped too:
// the button may stand for the next change by then (Deactivate turned Reactivate).

// A press that went down before a dialog opened was meant for what showed then. A page that falls
// behind its input (a busy machine) delivers it late, to the new dialog's default button: a second
// Enter would close "Sale complete" before the change to give was seen. Such a press does nothing
// inside the dialog, whenever it arrives.

import { inputClock } from "../lane/inputClock";

const openedAt = new WeakMap<Element, number>();

/** Marks the moment a dialog opened, on the clock of the key presses' own stamps. */
export function markOpened(dialog: Element): void {
  openedAt.set(dialog, inputClock.now());
}

/** Whether the press went down before the dialog it reached opened. */
function beganBefore(e: KeyboardEvent): boolean {
  const at = e.target;
  for (let el = at instanceof Element ? at : null; el; el = el.parentElement) {
    const opened = openedAt.get(el);
    if (opened !== undefined) return inputClock.at(e) < opened;
  }
  return false;
}

/** Keeps each key press on the element its keydown reached; returns the function that stops it. */
export function keepPressesWhereTheyStarted(target: Window): () => void {
  const origin = new Map<string, EventTarget | null>();
  // Presses dropped whole: their keypress and keyup act nowhere either.
  const early = new Set<string>();
  const idOf = (e: KeyboardEvent) => e.code || e.key;
  const drop = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const moved = (e: KeyboardEvent) => early.has(idOf(e)) || (origin.has(idOf(e)) && origin.get(idOf(e)) !== e.target);
  const onButton = (e: KeyboardEvent) => {
    const at = e.target;
    return e.key === "Enter" && at instanceof Element && at.closest("button") !== null;
  };

  const onDown = (event: Event) => {
    const e = event as KeyboardEvent;
    if (e.repeat && (moved(e) || onButton(e))) drop(e);
    else if (!e.repeat) {
      origin.set(idOf(e), e.target);
      early.delete(idOf(e));
      if (beganBefore(e)) {
        early.add(idOf(e));
        drop(e);
      }
    }
  };
  const onPress = (event: Event) => {
    const e = event as KeyboardEvent;
    if (moved(e)) drop(e);
  };
  const onUp = (event: Event) => {
    const e = event as KeyboardEvent;
    if (moved(e)) drop(e);
    origin.delete(idOf(e));
    early.delete(idOf(e));
  };
  // A press whose keyup never comes (focus left the window) must not hold its origin for ever.
  const forget = () => {
    origin.clear();
    early.clear();
  };

  target.addEventListener("keydown", onDown, { capture: true });
  target.addEventListener("keypress", onPress, { capture: true });
  target.addEventListener("keyup", onUp, { capture: true });
  target.addEventListener("blur", forget);
  return () => {
    target.removeEventListener("keydown", onDown, { capture: true });
    target.removeEventListener("keypress", onPress, { capture: true });
    target.removeEventListener("keyup", onUp, { capture: true });
    target.removeEventListener("blur", forget);
  };
}
