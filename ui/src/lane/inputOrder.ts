// Which of two inputs was made first, and what is still on its way: the one place that judges it.
// A web view that hands key presses to the page one at a time (WebKitGTK hands the next only once
// the page has taken the one before) hands a pointer press over at once, so a click can reach the
// page ahead of keys typed before it, and a key typed just after a click ahead of the click. Inside
// the host the page hears of each key and pointer press as the host hands it to the web view,
// before the input itself arrives (host/hostBridge.ts `onInput`): it knows the order they were made
// in, even two in the same millisecond of the display server's stamps, and which have not arrived
// yet. Without the host (a browser, which hands input over in the order it came) nothing is on its
// way, and inputs are ordered by their stamps on the input clock (lane/inputClock.ts), a tie by the
// order they arrived in.

import { hostIpc, type HeardInput } from "../host/hostBridge";
import { inputClock, type InputClock } from "./inputClock";

interface Heard extends HeardInput {
  seq: number;
  /** When the page heard it, on its own clock. */
  heardAt: number;
}

/**
 * How far a stamp may stand from the host's, offset taken off, and still be the same input: the
 * page rounds stamps to whole milliseconds.
 */
const SAME_MS = 1.01;
/** Two stamps this close are a tie, which the order of arrival settles. */
const TIE_MS = 0.5;
/** An input the host handed over that has not come in this long was lost on the way (a key the web view took for an input method). */
const LOST_MS = 3000;
const MOST_HEARD = 256;
const MOST_KEYS_KEPT = 32;

const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "OS", "Hyper", "Super"]);

/** A key that only changes what other keys type: it types nothing, and no press waits for it. */
const isModifier = (e: KeyboardEvent) => MODIFIERS.has(e.key);

const kindOf = (type: string) => (type === "pointerdown" ? "pointer" : "key");

export class InputOrder {
  private heard: Heard[] = [];
  private heardCount = 0;
  /** The page's stamp of an input less the host's, once a pair has shown it. */
  private offset: number | null = null;
  /** The offsets the words heard could give the last input that paired with none: one a second input gives too is taken. */
  private suspects: number[] = [];
  private readonly seqs = new WeakMap<Event, number>();
  private readonly arrivals = new WeakMap<Event, number>();
  private arrived = 0;
  /** When each key other than a modifier went down, as they came, newest last. */
  private keys: number[] = [];
  /** The last press of the pointer the page took, and the press each replayed click stands for. */
  private lastPress: Event | null = null;
  private readonly replays = new WeakMap<Event, Event>();
  /** The key down now, the last that went down; null once let go, or when another went down after it. */
  private down: { e: KeyboardEvent; code: string } | null = null;
  private readonly judges = new Set<(press: Event) => number>();

  constructor(
    private readonly clock: InputClock = inputClock,
    private readonly pageNow: () => number = () => performance.now(),
  ) {}

  /** The host's word of an input, heard before the input itself. */
  hear(input: HeardInput): void {
    this.heard.push({ ...input, seq: ++this.heardCount, heardAt: this.pageNow() });
    if (this.heard.length > MOST_HEARD) this.heard.shift();
  }

  /** Notes a key press or release, or a pointer press, as the page takes it, ahead of every handler. */
  took(e: Event): void {
    if (!e.isTrusted || this.arrivals.has(e)) return;
    this.arrivals.set(e, ++this.arrived);
    this.match(e);
    if (e.type === "pointerdown") this.lastPress = e;
    if (kindOf(e.type) !== "key" || isModifier(e as KeyboardEvent)) return;
    const key = e as KeyboardEvent;
    if (key.type === "keydown") {
      if (!key.repeat || this.down?.code !== (key.code || key.key)) this.down = { e: key, code: key.code || key.key };
      this.keys.push(this.clock.at(key));
      if (this.keys.length > MOST_KEYS_KEPT) this.keys.shift();
    } else if (this.down?.code === (key.code || key.key)) {
      this.down = null;
    }
  }

  /** The window lost the keyboard: a key down now is let go where the page never sees it. */
  letGo(): void {
    this.down = null;
  }

  /** Pairs the input with the host's word of it: the word's place in the host's order is the input's. */
  private match(e: Event): void {
    const kind = kindOf(e.type);
    // The host names the mouse's presses; a touch or a pen is ordered by its stamp.
    if (kind === "pointer" && (e as PointerEvent).pointerType !== "mouse") return;
    const now = this.pageNow();
    this.heard = this.heard.filter((h) => now - h.heardAt < LOST_MS);
    const candidates = this.heard.filter((h) => h.type === e.type);
    if (candidates.length === 0) return;
    const stamp = e.timeStamp;
    let found: Heard | undefined;
    const offset = this.offset;
    if (offset !== null) {
      const near = candidates.filter((h) => Math.abs(stamp - h.t - offset) <= SAME_MS);
      found = near.sort((a, b) => Math.abs(stamp - a.t - offset) - Math.abs(stamp - b.t - offset))[0];
    }
    if (!found && offset === null) found = candidates[0]!;
    else if (!found) {
      // The stamps' clock moved (the display server's wrapped, or a word was missed): an offset
      // that one of these words gives and one of the last unpaired input's did too settles it.
      const suspects = this.suspects;
      found = candidates.find((h) => suspects.some((offset) => Math.abs(stamp - h.t - offset) <= SAME_MS));
      if (!found) {
        this.suspects = candidates.map((h) => stamp - h.t);
        return;
      }
    }
    this.offset = stamp - found.t;
    this.suspects = [];
    this.seqs.set(e, found.seq);
    // Inputs of a kind come in the order they were made: words of that kind before this one are of inputs lost on the way.
    const seq = found.seq;
    this.heard = this.heard.filter((h) => kindOf(h.type) !== kind || h.seq > seq);
  }

  /** Where an input stands among those the page has taken: one not taken comes after them all. */
  private arrival(e: Event): number {
    return this.arrivals.get(e) ?? Infinity;
  }

  /** Whether `a` was made before `b`. */
  before(a: Event, b: Event): boolean {
    const sa = this.seqs.get(a);
    const sb = this.seqs.get(b);
    if (sa !== undefined && sb !== undefined) return sa < sb;
    const ta = this.clock.at(a);
    const tb = this.clock.at(b);
    if (Math.abs(ta - tb) >= TIE_MS) return ta < tb;
    return this.arrival(a) < this.arrival(b);
  }

  /** Words the host sent of inputs made before `e` that have not arrived, of the given kind. */
  private onTheirWay(e: Event, kind: "key" | "pointer"): Heard[] {
    const seq = this.seqs.get(e);
    const offset = this.offset;
    const now = this.pageNow();
    return this.heard.filter((h) => {
      if (kindOf(h.type) !== kind || h.modifier || now - h.heardAt >= LOST_MS) return false;
      if (seq !== undefined) return h.seq < seq;
      // An input the host did not name (a touch): by its stamp, a tie counted as before it.
      return offset !== null && h.t + offset < this.clock.at(e) + TIE_MS;
    });
  }

  /** Whether keys made before the press have still to reach the page: keys of no effect on their own (Shift) aside. */
  keysOnTheirWay(press: Event): boolean {
    return this.onTheirWay(press, "key").length > 0;
  }

  /** Whether a pointer press made before the key has still to reach the page. */
  pressOnItsWay(key: Event): boolean {
    return this.seqs.has(key) && this.onTheirWay(key, "pointer").length > 0;
  }

  /** Whether a key other than a modifier went down before the press and is still down. */
  keyHeldAt(press: Event): boolean {
    return this.down !== null && this.before(this.down.e, press);
  }

  /** Notes that a click the page makes stands for the press it held back. */
  replaying(click: Event, press: Event): void {
    this.replays.set(click, press);
  }

  /** The press a click was made of: the one it stands for, the last the pointer made, or itself (a key's). */
  pressOf(click: Event): Event {
    const fromPointer = click.isTrusted && (click as MouseEvent).detail > 0;
    return this.replays.get(click) ?? (fromPointer ? this.lastPress : null) ?? click;
  }

  /** When the first key other than a modifier made after `at` (on the input clock) went down, if the page has taken it or heard of it. */
  keyAfter(at: number): number | null {
    const later = [...this.keys.filter((t) => t > at + TIE_MS), this.keyOnItsWayAfter(at) ?? Infinity];
    const first = Math.min(...later);
    return first === Infinity ? null : first;
  }

  /** As `keyAfter`, of the keys the page has heard of and not yet taken: those it took have been handled. */
  keyOnItsWayAfter(at: number): number | null {
    const offset = this.offset;
    if (offset === null) return null;
    const now = this.pageNow();
    const coming = this.heard.filter((h) => h.type === "keydown" && !h.modifier && now - h.heardAt < LOST_MS).map((h) => h.t + offset);
    const later = coming.filter((t) => t > at + TIE_MS);
    return later.length > 0 ? Math.min(...later) : null;
  }

  /**
   * Adds a judge of the keys made before a press: it answers how many milliseconds more the
   * press is to wait for its judgment (0: none). Returns the function that removes it.
   */
  judgeBy(judge: (press: Event) => number): () => void {
    this.judges.add(judge);
    return () => this.judges.delete(judge);
  }

  /** How much longer the judges need before the press may act. */
  judging(press: Event): number {
    return Math.max(0, ...[...this.judges].map((judge) => judge(press)));
  }
}

/** The page's one judge of which input came first. */
export const inputOrder = new InputOrder();

/**
 * Notes every key and pointer press the window takes, ahead of every other handler, on the input
 * clock and in the order of input, and the host's word of each; returns the function that stops it.
 * A release says no more of the clocks than its press did.
 */
export function watchInput(target: Window, clock: InputClock = inputClock, order: InputOrder = inputOrder): () => void {
  const took = (e: Event) => {
    if (e.type !== "keyup") clock.took(e);
    order.took(e);
  };
  const letGo = () => order.letGo();
  const kinds = ["keydown", "keyup", "pointerdown"];
  for (const kind of kinds) target.addEventListener(kind, took, { capture: true });
  target.addEventListener("blur", letGo);
  hostIpc()?.onInput((input) => order.hear(input));
  return () => {
    for (const kind of kinds) target.removeEventListener(kind, took, { capture: true });
    target.removeEventListener("blur", letGo);
    hostIpc()?.onInput(() => undefined);
  };
}
