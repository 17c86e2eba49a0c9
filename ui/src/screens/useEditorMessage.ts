import { useRef, useState } from "react";

/** What an editor showed when a write read its fields, as the write's answer asks of it. */
export interface ShownAtWrite {
  /** The record the write was for is still the one open. */
  stillOpen(): boolean;
  /** The editor still shows what the write sent: that record, with nothing edited since. */
  asSent(): boolean;
  /**
   * The write stored what it sent: whether the editor still shows it (`asSent`), and if it does,
   * the editor now shows the record as the lane holds it.
   */
  stored(): boolean;
}

type Count = { opened: number; edits: number };

/**
 * The message of an editor, which speaks of the last press only while the editor shows what that
 * press acted on: an edit or another record opened takes it away, and a write's answer says
 * "Saved." only where the editor shows what was saved. A "Saved." beside a later edit would say
 * that edit is kept when the lane holds the one before.
 */
export function useEditorMessage<M>() {
  const [msg, say] = useState<M | null>(null);
  // Counted in state for what a render shows, and in a ref for what the editor shows now: a write
  // reads the fields of the render it was pressed in, and its answer comes after later ones.
  const [count, setCount] = useState<Count>({ opened: 0, edits: 0 });
  const now = useRef(count);
  // The count of edits at which the editor last showed its record as the lane held it: as it was
  // opened, or as a save of it stored it.
  const asHeld = useRef(0);
  const counted = (next: Count) => {
    now.current = next;
    setCount(next);
    say(null);
  };
  return {
    msg,
    say,
    /** A field was edited. */
    edited: () => counted({ ...now.current, edits: now.current.edits + 1 }),
    /** Another record, or a new one, or the open one as it now stands, was opened in the editor. */
    opened: () => {
      counted({ opened: now.current.opened + 1, edits: now.current.edits + 1 });
      asHeld.current = now.current.edits;
    },
    /** Nothing was edited since the record was opened or saved: the editor shows it as the lane held it then. */
    untouched: () => now.current.edits === asHeld.current,
    /** Called as a write reads this render's fields. */
    shown(): ShownAtWrite {
      const at = count;
      const asSent = () => now.current.opened === at.opened && now.current.edits === at.edits;
      return {
        stillOpen: () => now.current.opened === at.opened,
        asSent,
        stored: () => {
          if (!asSent()) return false;
          asHeld.current = at.edits;
          return true;
        },
      };
    },
  };
}
