import type { ReactNode } from "react";
import { moneyFormatter } from "../../devices/moneyFormatter";
import type { LaneOverlay } from "../../lane/laneTypes";
import { usePress } from "../usePress";

/** The open step of one kind. */
export type Step<K extends LaneOverlay["kind"]> = Extract<LaneOverlay, { kind: K }>;

/** What a step shows: the dialog's label, its content, and whether the dialog is wide. */
export type StepBody = [string, ReactNode, boolean?];

export const { fmt } = moneyFormatter("GHS", "en-GH");

/**
 * A step's button. Its action answers the controller's promise where there is one, so that the
 * button acts once per press until the lane has answered (`usePress`).
 */
export function Btn(props: { children: ReactNode; small?: string; onClick(): unknown; primary?: boolean; danger?: boolean; momo?: boolean; first?: boolean; focusOnShow?: boolean; disabled?: boolean; className?: string }) {
  const { children, small, primary, danger, momo, first, focusOnShow, disabled } = props;
  const press = usePress(props.onClick);
  const className = props.className ?? (primary ? "primary" : danger ? "danger" : momo ? "momo-tender" : undefined);
  return (
    <button type="button" className={className} data-first-focus={first ? "" : undefined} autoFocus={focusOnShow} disabled={disabled} onClick={() => press()}>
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
 * Marks where a step's focus rests when none of its buttons may be the default: a figure or a
 * heading, which Enter does not press. A second Enter, pressed as the step opened, takes nothing;
 * a button acts once it is pressed, or focused by hand (Tab).
 */
export const FOCUS_REST = { tabIndex: -1, "data-first-focus": "" } as const;

/**
 * The state of a payment in flight. It holds the dialog's focus, so that no control that cancels
 * the payment does: a second Enter, pressed because nothing seemed to happen, must not cancel the
 * customer's payment; cancelling takes a deliberate press of its button.
 */
export const PaymentWaitMessage = ({ text }: { text: string }) => (
  <p className="big-message" aria-live="polite" {...FOCUS_REST}>
    {text}
  </p>
);
