import { createContext, useContext } from "react";
import { errorText } from "../core/errorText";

/** A press as the gate reads it: its click count, 0 for a key. */
type Press = { detail: number } | undefined;

/**
 * The back office's writes, one at a time and one per press. A press while a write is unanswered
 * sends nothing, whichever panel's button took it. Nor does the second click of a double click,
 * which may come after the first write has answered, when the button under the pointer already
 * stands for the next change (Deactivate turned Reactivate, a new category saved and open again).
 */
export class WriteGate {
  private writing = false;

  /** A write that fails (the host refused it, the disk is full) is said through `failed`, never left showing "Saving…". */
  press(write: () => Promise<unknown>, event: Press, failed: (text: string) => void): void {
    if (this.writing || (event?.detail ?? 0) > 1) return;
    this.writing = true;
    void write()
      .catch((e: unknown) => failed(errorText(e)))
      .finally(() => {
        this.writing = false;
      });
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
