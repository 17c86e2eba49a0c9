import type { ReactNode } from "react";
import { moneyFormatter } from "../../devices/moneyFormatter";
import type { LaneOverlay } from "../../lane/laneTypes";

/** The open step of one kind. */
export type Step<K extends LaneOverlay["kind"]> = Extract<LaneOverlay, { kind: K }>;

/** What a step shows: the dialog's label, its content, and whether the dialog is wide. */
export type StepBody = [string, ReactNode, boolean?];

export const { fmt } = moneyFormatter("GHS", "en-GH");

export function Btn({ children, small, onClick, primary, danger, momo, first, focusOnShow, disabled }: { children: ReactNode; small?: string; onClick(): void; primary?: boolean; danger?: boolean; momo?: boolean; first?: boolean; focusOnShow?: boolean; disabled?: boolean }) {
  return (
    <button type="button" className={primary ? "primary" : danger ? "danger" : momo ? "momo-tender" : undefined} data-first-focus={first ? "" : undefined} autoFocus={focusOnShow} disabled={disabled} onClick={onClick}>
      {children}
      {small && <small>{small}</small>}
    </button>
  );
}

export const Alert = ({ text }: { text?: string }) =>
  text ? (
    <div className="alert" role="alert">
      {text}
    </div>
  ) : null;

/**
 * The state of a payment in flight. It holds the dialog's focus, so that no control that cancels
 * the payment does: a second Enter, pressed because nothing seemed to happen, must not cancel the
 * customer's payment; cancelling takes a deliberate press of its button.
 */
export const PaymentWaitMessage = ({ text }: { text: string }) => (
  <p className="big-message" aria-live="polite" tabIndex={-1} data-first-focus="">
    {text}
  </p>
);
