// A press of the pointer acts on what was typed before it, all of it. A web view that hands key
// presses over one at a time (WebKitGTK hands the next only once the page has taken the one before)
// hands a click over at once, ahead of the keys typed just before it: Save would read a price
// without its last digit, while the field, once those keys are in, shows it whole. Keys can be
// held back so only while the page has just taken a key, or one is still down: a click that comes
// then waits until the keys typed before it are in: until a key typed after it comes (keys come
// in the order they went down), or the keyboard has been quiet for a moment. It then acts as it
// would have, on the same control; a control gone or disabled meanwhile takes nothing. What came
// first is read on the input's own clock (lane/inputClock.ts).

import { inputClock, type InputClock } from "./inputClock";

/** The web view hands the next held-back key over within this of the page taking the one before, however busy the machine. */
const QUIET_MS = 250;
/** A click waits no longer than this for keys, even for one that stays down. */
const LONGEST_WAIT_MS = 3000;

const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock"]);

const controlOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("button, input[type=button], input[type=submit]") : null;

interface HeldClick {
  at: number;
  control: HTMLElement;
  init: MouseEventInit;
}

const initOf = (e: MouseEvent): MouseEventInit => ({
  bubbles: true,
  cancelable: true,
  composed: true,
  view: e.view,
  detail: e.detail,
  screenX: e.screenX,
  screenY: e.screenY,
  clientX: e.clientX,
  clientY: e.clientY,
  button: e.button,
  buttons: e.buttons,
  ctrlKey: e.ctrlKey,
  shiftKey: e.shiftKey,
  altKey: e.altKey,
  metaKey: e.metaKey,
});

/**
 * Holds each click on a control until the keys typed before it are in, ahead of every other click
 * handler; returns the function that stops it. `actNow` runs a held click and draws what it changed
 * before it returns (React's `flushSync`), so that the key after it acts on the screen it left,
 * even inside a burst the page hands on in one go.
 */
export function pressAfterKeys(target: Window, actNow: (act: () => void) => void, clock: InputClock = inputClock): () => void {
  const replayed = new WeakSet<Event>();
  // The latest key from the keyboard, when the page had taken it (on its own clock), and the keys
  // down now, each with when it went down.
  let lastKey: number | null = null;
  let lastTaken = -Infinity;
  const down = new Map<string, number>();
  let held: HeldClick[] = [];
  // Whether the text about to come is a key's: from its keydown to its input or its keyup.
  let typing = false;
  let waitingSince = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;

  /** Acts the held click, as the control would have taken it then. */
  const act = ({ control, init }: HeldClick) => {
    if (!control.isConnected || (control as HTMLButtonElement).disabled) return;
    const click = new MouseEvent("click", init);
    replayed.add(click);
    actNow(() => control.dispatchEvent(click));
  };

  /** Acts the held clicks that went down by `upTo`, in order: a key or an input after them is about to act. */
  const releaseBy = (upTo: number) => {
    while (held.length > 0 && held[0]!.at <= upTo) act(held.shift()!);
    if (held.length === 0) clearTimeout(timer);
  };

  /** Whether a key that went down before `at` is still down: its release is on its way too. */
  const stillDown = (at: number) => [...down.values()].some((d) => d < at);

  const wait = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      const first = held[0];
      if (first && stillDown(first.at) && performance.now() - waitingSince < LONGEST_WAIT_MS) wait();
      else releaseBy(Infinity);
    }, QUIET_MS);
  };

  const mayBeOnTheirWay = (at: number) => lastKey !== null && lastKey < at && (performance.now() - lastTaken < QUIET_MS || stillDown(at));

  const onClick = (event: Event) => {
    const e = event as MouseEvent;
    if (replayed.has(e)) return;
    const control = controlOf(e.target);
    if (!control) return;
    const at = clock.at(e);
    // A click from a key (detail 0) comes after the keys typed before it; it waits only behind an earlier click.
    if (held.length === 0 && (e.detail === 0 || !mayBeOnTheirWay(at))) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (held.length === 0) waitingSince = performance.now();
    held.push({ at, control, init: initOf(e) });
    wait();
  };

  const onKey = (event: Event) => {
    const e = event as KeyboardEvent;
    const at = clock.at(e);
    // A key the page makes itself (a reader's burst handed on, a walk's) is taken at once, in
    // order, and owes no release: only the keyboard's keys may be on their way.
    if (e.isTrusted) {
      lastKey = at;
      // Taken once everything it set off has run, which a busy page takes long over.
      lastTaken = Infinity;
      setTimeout(() => {
        if (lastKey === at) lastTaken = performance.now();
      });
      if (!MODIFIERS.has(e.key)) {
        if (e.type === "keydown" && !e.repeat) down.set(e.code || e.key, at);
        else if (e.type === "keyup") down.delete(e.code || e.key);
      }
    }
    typing = e.type === "keydown";
    if (held.length === 0) return;
    // A key typed after the click: every key before it is in, and the click acts before this one does.
    releaseBy(at);
    if (held.length > 0) wait();
  };

  // Text that comes other than from a key (a paste from a menu, an input method, a drop) comes
  // after the held clicks: they act first. A key's own text comes between its keydown and its input.
  const onBeforeInput = () => {
    if (!typing && held.length > 0) releaseBy(Infinity);
  };
  const onInput = () => {
    typing = false;
  };

  // A key whose release the window never sees (the focus left it) must not hold clicks for ever.
  const forget = () => down.clear();

  target.addEventListener("click", onClick, { capture: true });
  target.addEventListener("keydown", onKey, { capture: true });
  target.addEventListener("keyup", onKey, { capture: true });
  target.addEventListener("blur", forget);
  target.addEventListener("beforeinput", onBeforeInput, { capture: true });
  target.addEventListener("input", onInput, { capture: true });
  return () => {
    target.removeEventListener("click", onClick, { capture: true });
    target.removeEventListener("keydown", onKey, { capture: true });
    target.removeEventListener("keyup", onKey, { capture: true });
    target.removeEventListener("blur", forget);
    target.removeEventListener("beforeinput", onBeforeInput, { capture: true });
    target.removeEventListener("input", onInput, { capture: true });
    clearTimeout(timer);
    held = [];
  };
}
