// Tells a keyboard-wedge scanner's bursts from a person's typing, inside the page's key handling.
import { inputClock } from "./inputClock";
import { PRESSED_INPUTS, putBack, setText, textFieldOf, typedSoFar, type TextField, type Typed } from "./textFields";

export interface WedgeOptions {
  /** The key the scanner sends before every code; sets prefix mode. */
  prefix?: string;
  suffix?: string;
  maxInterKeyMs?: number;
  minLength?: number;
  idleFlushMs?: number;
  /** Keys that hand back the held keys at once and pass through themselves (timing mode). */
  immediateKeys?: readonly string[];
  /** Stands for the GS character (0x1D) in scans. */
  gsSubstitute?: string;
}

export const WEDGE_DEFAULTS = { suffix: "Enter", maxInterKeyMs: 35, minLength: 4, idleFlushMs: 80 } as const;

type WedgeConfig = WedgeOptions & typeof WEDGE_DEFAULTS;

export type WedgeEvent = { type: "scan"; data: string } | { type: "keys"; keys: string[] };

const GS = "\u001d";

/**
 * Keys that only change what the next key types. A reader presses Shift around every capital,
 * within the burst: such a press leaves the burst as it is.
 */
const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta"]);

export class WedgeDetector {
  buf: string[] = [];
  lastT = 0;
  inPrefixScan = false;
  readonly cfg: WedgeConfig;

  constructor(options: WedgeOptions = {}) {
    const given = Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
    this.cfg = { ...WEDGE_DEFAULTS, ...given };
  }

  /** True when the key belongs to a scan (or may) and must not reach the page. */
  feed(key: string, time: number, out: WedgeEvent[]): boolean {
    return this.cfg.prefix !== undefined ? this.feedPrefixed(key, this.cfg.prefix, out) : this.feedTimed(key, time, out);
  }

  tick(now: number, out: WedgeEvent[]): void {
    if (!this.inPrefixScan && this.buf.length > 0 && now - this.lastT > this.cfg.idleFlushMs) this.flushHuman(out);
  }

  emitScan(out: WedgeEvent[]): void {
    let data = this.buf.join("");
    if (this.cfg.gsSubstitute) data = data.replaceAll(this.cfg.gsSubstitute, GS);
    this.buf = [];
    if (data !== "") out.push({ type: "scan", data });
  }

  flushHuman(out: WedgeEvent[]): void {
    if (this.buf.length > 0) out.push({ type: "keys", keys: this.buf });
    this.buf = [];
  }

  private feedPrefixed(key: string, prefix: string, out: WedgeEvent[]): boolean {
    if (key === prefix) {
      this.flushHuman(out);
      this.inPrefixScan = true;
      return true;
    }
    if (!this.inPrefixScan) return false;
    if (key === this.cfg.suffix) {
      this.inPrefixScan = false;
      this.emitScan(out);
    } else if (key.length === 1) {
      this.buf.push(key);
    }
    return true;
  }

  private feedTimed(key: string, time: number, out: WedgeEvent[]): boolean {
    if (MODIFIER_KEYS.has(key)) return false;
    if (this.cfg.immediateKeys?.includes(key)) {
      this.flushHuman(out);
      return false;
    }
    const gap = time - this.lastT;
    if (this.buf.length > 0 && gap > this.cfg.maxInterKeyMs) this.flushHuman(out);
    if (key === this.cfg.suffix) {
      if (this.buf.length >= this.cfg.minLength && gap <= this.cfg.maxInterKeyMs) {
        this.emitScan(out);
        return true;
      }
      this.flushHuman(out);
      return false;
    }
    if (key.length > 1) {
      this.flushHuman(out);
      return false;
    }
    this.buf.push(key);
    this.lastT = time;
    return true;
  }
}

export interface WedgeHandlers {
  onScan(data: string): void;
  /** Answers what takes the keys back out again, where they changed anything. */
  onKeys(keys: string[]): TakeBack | void;
}

/** Undoes what handed-back keys did, once they turn out to be the start of a reader's burst. */
export type TakeBack = () => void;

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest("[data-scan-capture]")) return false;
  return textFieldOf(target) !== null || target.isContentEditable;
}

const TAKES_READS = "data-takes-reads";

/** Marks a field made for codes, spread on it: a reader's burst read while it has the focus goes into it whole. */
export const takesReads = { [TAKES_READS]: "" } as const;

/** The field made for codes that has the focus, if any: where a burst read now belongs. */
export function codeFieldInFocus(doc: Document): TextField | null {
  const field = textFieldOf(doc.activeElement);
  return field?.hasAttribute(TAKES_READS) && !field.disabled && !field.readOnly ? field : null;
}

/**
 * Enters a burst into a field made for codes as one entry, announced as typing is: a text box of
 * one code a line gets it on a line of its own after what it holds; a field of one code holds it alone.
 */
export function enterRead(field: TextField, data: string): void {
  const kept = field instanceof HTMLTextAreaElement ? field.value.replace(/\s+$/, "") : "";
  const value = kept === "" ? data : `${kept}\n${data}`;
  setText(field, value, [value.length, value.length], { inputType: "insertReplacementText", data });
}

type Pressable = HTMLButtonElement | HTMLInputElement;

/** The control a blank typed on it presses, as the browser's own Space would have: a button, a tick box, a radio. */
function pressableOf(target: EventTarget | null): Pressable | null {
  if (target instanceof HTMLButtonElement) return target;
  return target instanceof HTMLInputElement && PRESSED_INPUTS.has(target.type) ? target : null;
}

/** Presses the control the blank was typed on, unless the focus has left it (a new step took it). */
function press(control: Pressable): void {
  if (control.isConnected && !control.disabled && control.ownerDocument.activeElement === control) control.click();
}


/**
 * Keys held together, each within the burst's gap of the one before: the first's and the last's
 * time stamps, and when the last was let go, once that is seen.
 */
export interface KeyRun {
  keys: readonly string[];
  first: number;
  last: number;
  released?: number;
}

/**
 * The longest pause, in milliseconds, inside a reader's burst that a busy machine's sender may
 * stamp: a person who types and then taps a badge or scans takes longer than this between the two.
 */
export const BURST_STALL_MS = 200;

/**
 * Whether runs of keys, ended by the suffix at `end`, are one reader's burst pulled apart by a busy
 * machine: no pause between them longer than `BURST_STALL_MS`, enough characters for a scan, and
 * few pauses for so many characters. A person's typing is a run per key, and never passes.
 */
export function oneBurst(runs: readonly KeyRun[], end: number, cfg: { maxInterKeyMs: number; minLength: number }): boolean {
  const last = runs.at(-1);
  if (!last || end - last.last > BURST_STALL_MS) return false;
  if (runs.some((run, i) => i > 0 && run.first - runs[i - 1]!.last > BURST_STALL_MS)) return false;
  const chars = runs.reduce((n, run) => n + run.keys.length, 0);
  const pauses = runs.length - 1 + (end - last.last > cfg.maxInterKeyMs ? 1 : 0);
  return chars >= cfg.minLength && pauses <= Math.floor(chars / 4);
}

/**
 * Whether a single key was pressed by a finger: held down longer than a reader holds a key, and let
 * go well before the next key came. A reader lets go of each key at once; a sender stalled between
 * the press and the release lets go just before its next key.
 */
function pressedByHand(run: KeyRun, next: number, maxInterKeyMs: number): boolean {
  return run.released !== undefined && run.released - run.last > maxInterKeyMs && next - run.released > maxInterKeyMs;
}

/**
 * How many of the runs handed back as typing (oldest first) begin the burst that `held` ends at
 * `end`: 0 when the held keys are a burst on their own, null when no burst ends there. Going back
 * from the burst, a run of several keys is a reader's, and so is a single key between them; a
 * single key that closely followed another single key, or that a finger pressed, is a person's
 * typing, which stays.
 */
export function burstStart(typed: readonly KeyRun[], held: readonly KeyRun[], end: number, cfg: { maxInterKeyMs: number; minLength: number }): number | null {
  let joined = 0;
  for (let i = typed.length - 1; i >= 0; i--) {
    const run = typed[i]!;
    const next = typed[i + 1] ?? held[0];
    const nextAt = next ? next.first : end;
    if (nextAt - run.last > BURST_STALL_MS) break;
    if (run.keys.length < 2 && pressedByHand(run, nextAt, cfg.maxInterKeyMs)) break;
    const before = typed[i - 1];
    // A key on its own right after another key on its own is a person's typing.
    if (run.keys.length < 2 && before && before.keys.length < 2 && run.first - before.last <= BURST_STALL_MS) break;
    joined++;
  }
  return oneBurst([...typed.slice(typed.length - joined), ...held], end, cfg) ? joined : null;
}

/**
 * The keys the detector judges as one run: those it kept from the page, and the text fields the
 * browser typed the others into, each with what it held before the run's first key there.
 */
interface Held {
  kept: string[];
  before: Map<TextField, Typed>;
}

const nothingHeld = (): Held => ({ kept: [], before: new Map() });

/** A run handed back as typing, with what takes back what its kept keys did on the screen. */
type TypedRun = KeyRun & { held: Held; undo: TakeBack };

/** Puts back what the run's fields held before it, the run's typing taken out. */
function untype(held: Held): void {
  for (const typed of held.before.values()) putBack(typed);
}

/**
 * Puts a detector in front of every other key handler of the target; returns the detach function.
 * In a text field under data-scan-capture the browser types every key as it comes, never held
 * back, so the field keeps pace with the person, its length limit and its undo: the detector only
 * watches the keys' time stamps there, and once a run of them turns out to be a reader's burst
 * (at its Enter, which it keeps from the page), puts back what the field held before the burst's
 * first key. Elsewhere it keeps a burst's keys from the page and hands a person's to `onKeys`.
 */
export function attachWedge(target: EventTarget, options: WedgeOptions, handlers: WedgeHandlers): () => void {
  const detector = new WedgeDetector(options);
  const { suffix, maxInterKeyMs } = detector.cfg;
  const timed = detector.cfg.prefix === undefined;
  const idleMs = (options.idleFlushMs ?? WEDGE_DEFAULTS.idleFlushMs) + 5;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The time stamp of the first key held now.
  let runStart = 0;
  // The last key held, and when it was let go once that is seen: a finger holds a key down longer
  // than a reader does.
  let lastPress: { code: string; at: number } | null = null;
  let runReleased: number | undefined;
  // What the keys the detector holds now (its buffer) did: kept from the page, or typed.
  let held = nothingHeld();
  // Keys handed back as typing lately, each run with what takes it back out. A busy machine may
  // pull a reader's burst apart: the page falls behind its input and its idle timer hands held
  // keys back before the rest of the burst has reached it, or the keys come stamped with a pause
  // the reader never made. Once the rest shows what they were, they are taken back
  // out, of the field they were typed into or of whatever the screen made of them (the lane's
  // entry, a cash amount), and the burst is read whole.
  let trail: TypedRun[] = [];
  // The control a blank held now was typed on. Held in case it began a burst, a blank handed back
  // as typing presses that control, as Space does: a cashier's Space on a focused button or tick box.
  let blankOn: Pressable | null = null;

  /** Hands the events to the handlers: of a run handed back as typing, the keys it kept from the page. */
  const deliver = (events: WedgeEvent[], run: Held): TakeBack => {
    let takeBack: TakeBack = () => {};
    for (const e of events) {
      const pressed = blankOn;
      blankOn = null;
      if (e.type === "scan") {
        handlers.onScan(e.data);
        continue;
      }
      const keys = pressed ? run.kept.filter((k) => k !== " ") : run.kept;
      if (pressed && keys.length < run.kept.length) press(pressed);
      if (keys.length > 0) takeBack = handlers.onKeys(keys) ?? takeBack;
    }
    return takeBack;
  };

  /** Hands back the run the detector let go of as typing, keeping it in the trail. */
  const handBack = (events: WedgeEvent[], run: Held, stamps: Omit<KeyRun, "keys">): void => {
    const undo = deliver(events, run);
    const keys = events.find((e) => e.type === "keys")?.keys;
    if (keys && timed) trail.push({ keys, ...stamps, held: run, undo });
  };

  /** Runs a step of the detector; the run it lets go of, if any, goes back as typing. Answers whether it let one go. */
  const judge = (step: (events: WedgeEvent[]) => void): boolean => {
    const events: WedgeEvent[] = [];
    const run = held;
    const stamps = { first: runStart, last: detector.lastT, released: runReleased };
    step(events);
    if (events.length === 0) return false;
    // Whatever the detector lets go of, it lets go of all it held.
    held = nothingHeld();
    handBack(events, run, stamps);
    return true;
  };

  /** The held keys, and the end of the trail that began their burst, read as one burst when they are one. */
  const readsWhole = (end: number): boolean => {
    const now: KeyRun[] = detector.buf.length > 0 ? [{ keys: detector.buf, first: runStart, last: detector.lastT, released: runReleased }] : [];
    const joined = burstStart(trail, now, end, detector.cfg);
    if (joined === null) return false;
    const begun = trail.slice(trail.length - joined);
    // Newest first, so each field ends with what it held before the burst's first key.
    untype(held);
    for (const run of [...begun].reverse()) {
      run.undo();
      untype(run.held);
    }
    detector.buf = [...begun.map((run) => run.keys), detector.buf].flat();
    held = nothingHeld();
    trail = [];
    const events: WedgeEvent[] = [];
    detector.emitScan(events);
    deliver(events, held);
    return true;
  };

  /** A person's click, or their shortcut in a field: what was typed before stays, for good. */
  const settle = () => {
    if (!detector.inPrefixScan) judge((events) => detector.flushHuman(events));
    trail = [];
  };

  // When the pointer last went down, on the keys' clock.
  let pressedAt = -Infinity;
  const onPointerDown = (event: Event) => {
    if (event.isTrusted) pressedAt = inputClock.at(event);
  };

  /**
   * A click comes after every key made before its press (the host hands the page its input in the
   * order it was made), and acts after them: what the detector holds goes back as typing first, in
   * the same moment, so the screen shows both at once. The keys just before the press may be a
   * reader's burst going on past it, though: several keys within a burst's gap of each other are a
   * reader's, whose sender a busy machine may stall for up to a burst's longest pause, and a single
   * key may be one within a burst's gap of the press. Such keys stay in the trail, and the rest of
   * the burst takes them back out and is read whole, however the click changed the screen. Keys
   * further from the press stay as typed, for good.
   */
  const onClick = (event: Event) => {
    if (!event.isTrusted || (event as MouseEvent).detail === 0 || detector.inPrefixScan) return;
    const last = trail.at(-1);
    const run = detector.buf.length > 0 ? { keys: detector.buf.length, last: detector.lastT } : last && { keys: last.keys.length, last: last.last };
    if (!timed || !run || pressedAt - run.last > (run.keys > 1 ? BURST_STALL_MS : maxInterKeyMs)) return settle();
    judge((events) => detector.flushHuman(events));
  };

  const onKeyDown = (event: Event) => {
    const key = event as KeyboardEvent;
    const at = key.target;
    if (key.isComposing || isTextEntry(at)) return;
    const stamp = inputClock.at(key);
    // Typed into by the browser itself: a text field under the capture, in timing mode. In prefix
    // mode the prefix tells a scan's keys before they come, and they are kept from the field.
    const field = timed ? textFieldOf(at) : null;
    if (key.ctrlKey || key.altKey || key.metaKey) {
      // An undo or a paste changes the field by hand: no burst begins before it.
      if (field && !MODIFIER_KEYS.has(key.key)) settle();
      return;
    }
    const last = trail.at(-1);
    if (timed && last && !MODIFIER_KEYS.has(key.key)) {
      const typing = key.key.length === 1 || key.key === suffix;
      // The pause is since the last key, which may still be held: a page behind its input gets
      // the keys after a stall before its idle timer has handed back the ones before it.
      const latest = detector.buf.length > 0 ? detector.lastT : last.last;
      if (!typing || stamp - latest > BURST_STALL_MS) {
        // A named key, or a pause no burst makes: what was typed stays.
        trail = [];
      } else if (detector.buf.length === 0 && stamp - last.last <= maxInterKeyMs) {
        // The next key of a burst the idle timer cut: its keys are held again, and judged with it.
        // What the screen made of those it kept is taken back; those typed into a field stay there
        // until the burst shows what they were. The focus may have moved meanwhile, to the field a
        // new screen focused: it stays one burst.
        trail.pop();
        last.undo();
        for (const k of last.keys) detector.feed(k, last.last, []);
        held = last.held;
        runStart = last.first;
        runReleased = last.released;
      }
    }
    // Judged by the time stamps, whether or not the idle timer has run yet: a page that fell
    // behind its input may have a burst's keys still held when the Enter the sender stalled comes.
    if (timed && key.key === suffix && (trail.length > 0 || detector.buf.length > 0) && readsWhole(stamp)) {
      key.preventDefault();
      key.stopPropagation();
      clearTimeout(timer);
      return;
    }
    let consumed = false;
    const had = detector.buf.length;
    const letGo = judge((events) => void (consumed = detector.feed(key.key, stamp, events)));
    const pushed = detector.buf.length === (letGo ? 0 : had) + 1;
    if (pushed && detector.buf.length === 1) runStart = stamp;
    if (pushed) {
      lastPress = { code: key.code || key.key, at: stamp };
      runReleased = undefined;
    }
    const typed = pushed && field !== null;
    if (typed) {
      if (!held.before.has(field)) held.before.set(field, typedSoFar(field));
    } else if (pushed) {
      held.kept.push(key.key);
    }
    if (consumed && !typed) {
      key.preventDefault();
      key.stopPropagation();
    }
    // A named key (Tab, an Enter that goes on to the page) is a person's: it acts on what was typed, which stays.
    if (key.key.length > 1 && !MODIFIER_KEYS.has(key.key)) trail = [];
    // A held-down Space repeats, and repeats press nothing, as in the browser.
    if (consumed && !typed && key.key === " " && !key.repeat && !detector.inPrefixScan) blankOn = pressableOf(at) ?? blankOn;
    clearTimeout(timer);
    timer = setTimeout(idle, idleMs);
  };

  // Whatever their age, the held keys go back once the keyboard has gone quiet: the present is
  // read on the keys' clock, and never before the last key, however far behind the page fell. A
  // burst's next key that reaches the page after this joins them again, by its stamp.
  const idle = () => judge((events) => detector.tick(Math.max(inputClock.now(), detector.lastT) + 1000, events));

  /** Notes when the last key held, or handed back since, was let go. */
  const onKeyUp = (event: Event) => {
    const key = event as KeyboardEvent;
    if (!lastPress || (key.code || key.key) !== lastPress.code) return;
    const stamp = inputClock.at(key);
    const at = lastPress.at;
    lastPress = null;
    if (detector.buf.length > 0 && detector.lastT === at) runReleased = stamp;
    else {
      const run = trail.at(-1);
      if (run?.last === at) run.released = stamp;
    }
  };

  target.addEventListener("keydown", onKeyDown, { capture: true });
  target.addEventListener("keyup", onKeyUp, { capture: true });
  target.addEventListener("pointerdown", onPointerDown, { capture: true });
  target.addEventListener("click", onClick, { capture: true });
  return () => {
    target.removeEventListener("keydown", onKeyDown, { capture: true });
    target.removeEventListener("keyup", onKeyUp, { capture: true });
    target.removeEventListener("pointerdown", onPointerDown, { capture: true });
    target.removeEventListener("click", onClick, { capture: true });
    clearTimeout(timer);
  };
}
