import { useLayoutEffect, useState } from "react";
import { Dialog } from "./StepDialog";

export interface ConfirmDialogProps {
  label: string;
  question: string;
  confirm: string;
  onConfirm(): void;
  onCancel(): void;
  /** Over a full-window workspace rather than below the lane's header. */
  whole?: boolean;
}

/**
 * A yes-or-no question as one of the lane's own dialogs, in place of the engine's confirm box:
 * the answer takes the focus, Enter gives it, Escape or "Cancel" declines, and the focus goes back
 * to where it was when the question was asked.
 */
export function ConfirmDialog({ label, question, confirm, onConfirm, onCancel, whole }: ConfirmDialogProps) {
  const [asker] = useState(() => document.activeElement);
  useLayoutEffect(
    () => () => {
      if (asker instanceof HTMLElement && asker.isConnected) asker.focus({ preventScroll: true });
    },
    [asker],
  );
  return (
    <Dialog label={label} whole={whole}>
      <div
        className="confirm"
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        }}
      >
        <h2>{label}</h2>
        <p>{question}</p>
        <div className="row">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" data-first-focus="" onClick={onConfirm}>
            {confirm}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
