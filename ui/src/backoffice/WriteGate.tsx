import { createContext, useContext } from "react";
import { errorText } from "../core/errorText";

/** A press as the gate reads it: its click count (0 for a key) and the control that took it. */
type Press = { detail: number; currentTarget: EventTarget | null } | undefined;

// A person reads what a control says before pressing it again. A press of the control whose write
// has just answered, sooner than this after the answer and with nothing else touched between, is
// the press before it repeated: a second Enter, or a slow second click.
const SEEN_AFTER_MS = 1000;

const within = (control: EventTarget, target: EventTarget | null) =>
  control === target || (target !== null && (control as Partial<Node>).contains?.(target as Node) === true);

/**
 * The back office's writes, one at a time and one per press. A press while a write is unanswered
 * sends nothing, whichever panel's button took it. Nor does the second click of a double click or
 * a second Enter, which may come after the first write has answered, when the button already
 * stands for the next change (Deactivate turned Reactivate, a new category saved and open again)
 * or would write the same change twice (Save).
 */
export class WriteGate {
  private writing = false;
  private answered: { control: EventTarget; at: number } | null = null;

  constructor(private readonly now: () => number = () => performance.now()) {}

  /** A write that fails (the host refused it, the disk is full) is said through `failed`, never left showing "Saving…". */
  press(write: () => Promise<unknown>, event: Press, failed: (text: string) => void): void {
    if (this.writing || (event?.detail ?? 0) > 1) return;
    const control = event?.currentTarget ?? null;
    const last = this.answered;
    if (control && last?.control === control && this.now() - last.at < SEEN_AFTER_MS) return;
    this.writing = true;
    this.answered = null;
    void write()
      .then(
        () => {
          if (control) this.answered = { control, at: this.now() };
        },
        // Nothing was written: pressing again tries again.
        (e: unknown) => failed(errorText(e)),
      )
      .finally(() => {
        this.writing = false;
      });
  }

  /** Typing anywhere, or a key or a pointer anywhere but on the control that last wrote: its next press is a new one. */
  touched(event: Pick<Event, "type" | "target">): void {
    if (this.answered && (event.type === "input" || !within(this.answered.control, event.target))) this.answered = null;
  }

  /** Hears what is touched within `root` until the returned function is called. */
  watch(root: EventTarget): () => void {
    const heard = (e: Event) => this.touched(e);
    const kinds = ["keydown", "pointerdown", "input"];
    for (const kind of kinds) root.addEventListener(kind, heard, { capture: true });
    return () => {
      for (const kind of kinds) root.removeEventListener(kind, heard, { capture: true });
    };
  }
}

const Shared = createContext<WriteGate | null>(null);

/** Gives the back office's panels the dialog's one gate. */
export const WriteGateProvider = Shared.Provider;

/** The handler that writes through the back office's gate: `onClick={press(save)}`; `failed` says why a write failed. */
export function useWriteGate(failed: (text: string) => void): (write: () => Promise<unknown>) => (event?: Press) => void {
  const gate = useContext(Shared);
  if (!gate) throw new Error("a back-office panel is drawn outside the back office");
  return (write) => (event) => gate.press(write, event, failed);
}
