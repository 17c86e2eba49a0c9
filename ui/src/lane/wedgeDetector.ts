// Tells a keyboard-wedge scanner's bursts from a person's typing, inside the page's key handling.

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

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Inputs that are pressed, not typed into: a tick box, a radio, a button, a file chooser. */
const PRESSED_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "file"]);

function textFieldOf(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target;
  return target instanceof HTMLInputElement && !PRESSED_INPUTS.has(target.type) ? target : null;
}

/** A text field that lets the detector judge its keys first: it, or an element around it, carries data-scan-capture. */
function captureField(target: EventTarget | null): TextField | null {
  const field = textFieldOf(target);
  return field?.closest("[data-scan-capture]") ? field : null;
}

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest("[data-scan-capture]")) return false;
  return textFieldOf(target) !== null || target.isContentEditable;
}

/** What a field held before keys were typed into it, to be put back. */
interface Typed {
  field: TextField;
  value: string;
  start: number | null;
  end: number | null;
}

/**
 * Sets the field's text as typing does, announced by the field's own input event. The value is
 * set through the prototype's setter: React watches the element's own one and would take the
 * change for its own.
 */
function setText(field: TextField, value: string, caret: [number, number] | null, input: InputEventInit): void {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(field, value);
  if (caret && field.selectionStart !== null) field.setSelectionRange(caret[0], caret[1]);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, ...input }));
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

/** Keys held back from a capture field were a person's typing there: they go in at the caret. */
function typeInto(field: TextField, text: string): Typed | null {
  if (!field.isConnected || field.disabled || field.readOnly) return null;
  const before = { field, value: field.value, start: field.selectionStart, end: field.selectionEnd };
  const start = before.start ?? before.value.length;
  const end = before.end ?? start;
  setText(field, before.value.slice(0, start) + text + before.value.slice(end), [start + text.length, start + text.length], { inputType: "insertText", data: text });
  return before;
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

function putBack(typed: Typed): void {
  if (!typed.field.isConnected) return;
  const caret: [number, number] | null = typed.start === null ? null : [typed.start, typed.end ?? typed.start];
  // A controlled field whose handler turned the typed text down shows its old text again
  // already, while its handler last saw the refused one: through the element's own setter
  // React first takes another text for the field's, so the old text put back is read as a change
  // and the refusal goes with the keys.
  typed.field.value = `${typed.value} `;
  setText(typed.field, typed.value, caret, { inputType: "historyUndo" });
}

/** Keys held together, each within the burst's gap of the one before: the first's and the last's time stamps. */
export interface KeyRun {
  keys: readonly string[];
  first: number;
  last: number;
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
 * How many of the runs handed back as typing (oldest first) begin the burst that `held` ends at
 * `end`: 0 when the held keys are a burst on their own, null when no burst ends there. Going back
 * from the burst, a run of several keys is a reader's, and so is a single key between them; a
 * single key that closely followed another single key is the end of a person's typing, which stays.
 */
export function burstStart(typed: readonly KeyRun[], held: readonly KeyRun[], end: number, cfg: { maxInterKeyMs: number; minLength: number }): number | null {
  let joined = 0;
  for (let i = typed.length - 1; i >= 0; i--) {
    const run = typed[i]!;
    const next = typed[i + 1] ?? held[0];
    if ((next ? next.first : end) - run.last > BURST_STALL_MS) break;
    const before = typed[i - 1];
    // A key on its own right after another key on its own is a person's typing.
    if (run.keys.length < 2 && before && before.keys.length < 2 && run.first - before.last <= BURST_STALL_MS) break;
    joined++;
  }
  return oneBurst([...typed.slice(typed.length - joined), ...held], end, cfg) ? joined : null;
}

/**
 * Puts a detector in front of every other key handler of the target; returns the detach function.
 * Keys it hands back from a capture field are typed into that field, never to `onKeys`.
 */
export function attachWedge(target: EventTarget, options: WedgeOptions, handlers: WedgeHandlers): () => void {
  const detector = new WedgeDetector(options);
  const { suffix, maxInterKeyMs } = detector.cfg;
  const timed = detector.cfg.prefix === undefined;
  const idleMs = (options.idleFlushMs ?? WEDGE_DEFAULTS.idleFlushMs) + 5;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Where the last held key was typed. A burst may begin before a new screen takes the focus and
  // end in the field it focused: it stays one burst, so the held keys all go where the last went.
  let heldFor: TextField | null = null;
  // The time stamp of the first key held now.
  let runStart = 0;
  // Keys handed back as typing lately, each run with what takes it back out. A busy machine may
  // pull a reader's burst apart: the page falls behind its input (a web view that takes key
  // presses one at a time) and its idle timer hands held keys back, or the keys come stamped
  // with a pause the reader never made. Once the rest shows what they were, they are taken back
  // out, of the field they were typed into or of whatever the screen made of them (the lane's
  // entry, a cash amount), and the burst is read whole.
  let trail: Array<KeyRun & { takeBack: TakeBack }> = [];
  // The control a blank held now was typed on. Held in case it began a burst, a blank handed back
  // as typing presses that control, as Space does: a cashier's Space on a focused button or tick box.
  let blankOn: Pressable | null = null;

  const deliver = (events: WedgeEvent[]): TakeBack => {
    let takeBack: TakeBack = () => {};
    for (const e of events) {
      const pressed = blankOn;
      blankOn = null;
      if (e.type === "scan") {
        handlers.onScan(e.data);
      } else if (heldFor) {
        const typed = typeInto(heldFor, e.keys.join(""));
        if (typed) takeBack = () => putBack(typed);
      } else {
        const keys = pressed ? e.keys.filter((k) => k !== " ") : e.keys;
        if (pressed && keys.length < e.keys.length) press(pressed);
        if (keys.length > 0) takeBack = handlers.onKeys(keys) ?? takeBack;
      }
    }
    return takeBack;
  };

  /** Hands back the held keys as typing, keeping them in the trail. */
  const handBack = (events: WedgeEvent[], run: Omit<KeyRun, "keys">): void => {
    const takeBack = deliver(events);
    const keys = events.find((e) => e.type === "keys")?.keys;
    if (keys && timed) trail.push({ keys, ...run, takeBack });
  };

  /** The held keys, and the end of the trail that began their burst, read as one burst when they are one. */
  const readsWhole = (end: number): boolean => {
    const held: KeyRun[] = detector.buf.length > 0 ? [{ keys: detector.buf, first: runStart, last: detector.lastT }] : [];
    const joined = burstStart(trail, held, end, detector.cfg);
    if (joined === null) return false;
    const begun = trail.slice(trail.length - joined);
    for (const run of [...begun].reverse()) run.takeBack();
    detector.buf = [...begun, ...held].flatMap((run) => run.keys);
    trail = [];
    const events: WedgeEvent[] = [];
    detector.emitScan(events);
    deliver(events);
    return true;
  };

  const onKeyDown = (event: Event) => {
    const key = event as KeyboardEvent;
    if (key.ctrlKey || key.altKey || key.metaKey || key.isComposing) return;
    if (isTextEntry(key.target)) return;
    const events: WedgeEvent[] = [];
    const last = trail.at(-1);
    if (timed && last && !MODIFIER_KEYS.has(key.key)) {
      const typing = key.key.length === 1 || key.key === suffix;
      // The pause is since the last key, which may still be held: a page behind its input gets
      // the keys after a stall before its idle timer has handed back the ones before it.
      const latest = detector.buf.length > 0 ? detector.lastT : last.last;
      if (!typing || key.timeStamp - latest > BURST_STALL_MS) {
        // A named key, or a pause no burst makes: what was typed stays.
        trail = [];
      } else if (detector.buf.length === 0 && key.timeStamp - last.last <= maxInterKeyMs) {
        // The next key of a burst the idle timer cut: its keys are held again, and judged with it.
        // The focus may have moved meanwhile, to the field a new screen focused: it stays one burst.
        trail.pop();
        last.takeBack();
        for (const k of last.keys) detector.feed(k, last.last, events);
        runStart = last.first;
      }
    }
    // Judged by the time stamps, whether or not the idle timer has run yet: a page that fell
    // behind its input may have a burst's keys still held when the Enter the sender stalled comes.
    if (timed && key.key === suffix && (trail.length > 0 || detector.buf.length > 0) && readsWhole(key.timeStamp)) {
      key.preventDefault();
      key.stopPropagation();
      clearTimeout(timer);
      return;
    }
    const run = { first: runStart, last: detector.lastT };
    const held = detector.feed(key.key, key.timeStamp, events);
    if (held) {
      key.preventDefault();
      key.stopPropagation();
    }
    handBack(events, run);
    // A named key (Tab, an Enter that goes on to the page) is a person's: it acts on what was typed, which stays.
    if (key.key.length > 1 && !MODIFIER_KEYS.has(key.key)) trail = [];
    if (held && detector.buf.length === 1) runStart = key.timeStamp;
    // A held-down Space repeats, and repeats press nothing, as in the browser.
    if (held && key.key === " " && !key.repeat && !detector.inPrefixScan) blankOn = pressableOf(key.target) ?? blankOn;
    if (detector.buf.length > 0) heldFor = captureField(key.target);
    clearTimeout(timer);
    timer = setTimeout(() => {
      const late: WedgeEvent[] = [];
      const run = { first: runStart, last: detector.lastT };
      // Whatever their age, the held keys go back once the keyboard has gone quiet.
      detector.tick(performance.now() + 1000, late);
      handBack(late, run);
    }, idleMs);
  };
  // A touch or a click after typing acts on what was typed: the held keys go back first, for good.
  const onPointerDown = () => {
    const held: WedgeEvent[] = [];
    if (!detector.inPrefixScan) detector.flushHuman(held);
    deliver(held);
    trail = [];
  };

  target.addEventListener("keydown", onKeyDown, { capture: true });
  target.addEventListener("pointerdown", onPointerDown, { capture: true });
  return () => {
    target.removeEventListener("keydown", onKeyDown, { capture: true });
    target.removeEventListener("pointerdown", onPointerDown, { capture: true });
    clearTimeout(timer);
  };
}
