// A press of the pointer acts on what was typed before it, all of it, and after every press made
// before it. A web view that hands key presses over one at a time (WebKitGTK hands the next only
// once the page has taken the one before) hands a click over at once, ahead of the keys typed just
// before it: Save would read a price without its last digit, and a click on another product's row
// would open it before the rename typed for the first was in. Such a press waits, ahead of every
// other handler, while keys made before it are still on their way, while a key that went down
// before it is still down (3 s at most), and while the reader's detector is still telling whether
// the keys it holds are a scan; and every press made after a waiting one waits behind it. It then
// acts as it would have, on what it was made on; one that finds the screen changed under it (gone,
// turned off, covered by a dialog opened since) takes nothing. What came first, and what is still
// on its way, is judged in lane/inputOrder.ts; nothing waits where nothing is on its way.

import { inputOrder, type InputOrder } from "./inputOrder";

/** A press waits no longer than this for the keys before it, even for one that stays down. */
const LONGEST_WAIT_MS = 3000;

const controlOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("button, input, select, textarea, a[href], [role=button], [role=tab]") : null;

const isOff = (control: HTMLElement | null) => (control as HTMLButtonElement | null)?.disabled === true;

/** The dialogs that hold the page modal now and do not hold `el`: what stands over it. */
const over = (el: Element) => [...el.ownerDocument.querySelectorAll('[aria-modal="true"]')].filter((layer) => !layer.contains(el));

interface Held {
  press: PointerEvent;
  target: Element;
  control: HTMLElement | null;
  /** The control could not be pressed as the press was made: it may take the press once the keys before it are in. */
  offAtPress: boolean;
  /** What stood over the target as the press was made. */
  over: Element[];
  since: number;
  /** The click the browser made of the press, held back. */
  click: { target: EventTarget; init: MouseEventInit } | null;
  /** Where the pointer was let go, once it was: no click comes after that event has run. */
  up: { target: EventTarget | null; settled: boolean } | null;
  cancelled: boolean;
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
 * Holds each press of the pointer until the keys made before it are in, and behind every press
 * held before it, ahead of every other handler; returns the function that stops it. `actNow` runs
 * a held press and draws what it changed before it returns (React's `flushSync`), so that the key
 * after it acts on the screen it left.
 */
export function pressAfterKeys(target: Window, actNow: (act: () => void) => void, order: InputOrder = inputOrder): () => void {
  const replayed = new WeakSet<Event>();
  let held: Held[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;

  /** Whether the press is whole: its click held, or let go with none to come, or given up by the pointer. */
  const whole = (h: Held) => h.click !== null || h.up?.settled === true || h.cancelled;

  /** Whether the screen the press was made on is gone from under it. */
  const changed = (h: Held) =>
    !h.target.isConnected ||
    h.target.closest("[inert]") !== null ||
    over(h.target).some((layer) => !h.over.includes(layer)) ||
    (isOff(h.control) && !h.offAtPress);

  /** Acts the held press, as what it was made on takes it now. */
  const act = (h: Held) => {
    if (h.cancelled || changed(h)) return;
    let on: EventTarget;
    let init: MouseEventInit;
    if (h.click) ({ target: on, init } = h.click);
    else if (h.offAtPress && h.control && !isOff(h.control) && h.up?.target instanceof Node && h.control.contains(h.up.target)) {
      // The control was off only until the keys typed before it came: the browser made no click of the press.
      on = h.control;
      init = { bubbles: true, cancelable: true, composed: true, view: h.press.view, detail: 1, clientX: h.press.clientX, clientY: h.press.clientY };
    } else return;
    const click = new MouseEvent("click", init);
    replayed.add(click);
    order.replaying(click, h.press);
    actNow(() => on.dispatchEvent(click));
  };

  /** Milliseconds the press is still to wait for what came before it: 0 when it may act. */
  const stillToWait = (h: Held) => {
    const left = LONGEST_WAIT_MS - (performance.now() - h.since);
    if (left <= 0) return 0;
    if (order.keysOnTheirWay(h.press) || order.keyHeldAt(h.press)) return left;
    return Math.min(left, order.judging(h.press));
  };

  /** Acts the held presses that may act now, in order; waits for the next. */
  const check = () => {
    clearTimeout(timer);
    while (held.length > 0 && whole(held[0]!) && stillToWait(held[0]!) === 0) act(held.shift()!);
    const first = held[0];
    // Keys arriving, a release and a click each look again; the clock only bounds the wait of a
    // whole press (one still pressed waits for its release).
    if (first && whole(first)) timer = setTimeout(check, Math.max(1, stillToWait(first)));
  };

  /** The held press the pointer is on now: the last, until it is let go. */
  const pressing = () => {
    const last = held.at(-1);
    return last && !last.up && !last.cancelled ? last : undefined;
  };

  const onPointerDown = (event: Event) => {
    const e = event as PointerEvent;
    if (!e.isTrusted || !e.isPrimary || e.button !== 0 || !(e.target instanceof Element)) return;
    // A pointer presses once at a time: one still pressed whose release never came was let go.
    const stale = pressing();
    if (stale) stale.cancelled = true;
    if (held.length === 0 && !order.keysOnTheirWay(e) && !order.keyHeldAt(e) && order.judging(e) === 0) return;
    const control = controlOf(e.target);
    held.push({ press: e, target: e.target, control, offAtPress: isOff(control), over: over(e.target), since: performance.now(), click: null, up: null, cancelled: false });
    check();
  };

  const onPointerUp = (event: Event) => {
    const e = event as PointerEvent;
    const h = e.isTrusted && e.isPrimary ? pressing() : undefined;
    if (!h) return;
    if (e.type === "pointercancel") {
      h.cancelled = true;
      check();
      return;
    }
    const up = { target: e.target, settled: false };
    h.up = up;
    // The click the release makes comes before the next task.
    setTimeout(() => {
      up.settled = true;
      check();
    });
  };

  const onClick = (event: Event) => {
    const e = event as MouseEvent;
    // A click the page makes (a replayed one, a key's own press of a button) comes in order already.
    if (replayed.has(e) || !e.isTrusted || e.detail === 0) return;
    const h = held.at(-1);
    if (!h || h.click || h.cancelled || (h.up?.settled ?? false)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    h.click = { target: e.target ?? h.target, init: initOf(e) };
    check();
  };

  const onKey = (event: Event) => {
    if (held.length === 0) return;
    // A key pressed after a held press: every key before it is in, the reader's detector can tell
    // by it what the keys it holds are, and the press acts before this key does.
    if (event.type === "keydown") while (held.length > 0 && whole(held[0]!) && order.before(held[0]!.press, event)) act(held.shift()!);
    // A key made before it may be the last the press waits for: it has typed once its event has run.
    clearTimeout(timer);
    timer = setTimeout(check);
  };

  // Text that comes other than from a key (a paste from a menu, an input method, a drop) comes
  // after the held presses: they act first.
  let typing = false;
  const onKeyDown = (event: Event) => {
    typing = true;
    onKey(event);
  };
  const onKeyUp = (event: Event) => {
    typing = false;
    onKey(event);
  };
  const onBeforeInput = () => {
    if (typing || held.length === 0) return;
    while (held.length > 0 && whole(held[0]!)) act(held.shift()!);
  };
  const onInput = () => {
    typing = false;
  };

  const listeners: Array<[string, (e: Event) => void]> = [
    ["pointerdown", onPointerDown],
    ["pointerup", onPointerUp],
    ["pointercancel", onPointerUp],
    ["click", onClick],
    ["keydown", onKeyDown],
    ["keyup", onKeyUp],
    ["beforeinput", onBeforeInput],
    ["input", onInput],
  ];
  for (const [kind, listener] of listeners) target.addEventListener(kind, listener, { capture: true });
  return () => {
    for (const [kind, listener] of listeners) target.removeEventListener(kind, listener, { capture: true });
    clearTimeout(timer);
    held = [];
  };
}
