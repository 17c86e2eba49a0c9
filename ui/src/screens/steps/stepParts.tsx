import type { ReactNode } from "react";
import { moneyFormatter } from "../../devices/moneyFormatter";
import type { LaneOverlay } from "../../lane/laneTypes";

/** The open step of one kind. */
export type Step<K extends LaneOverlay["kind"]> = Extract<LaneOverlay, { kind: K }>;

/** What a step shows: the dialog's label, its content, and whether the dialog is wide. */
export type StepBody = [string, ReactNode, boolean?];

export const { fmt } = moneyFormatter("GHS", "en-GH");

export function Btn({ children, small, onClick, primary, danger, momo, first, disabled }: { children: ReactNode; small?: string; onClick(): void; primary?: boolean; danger?: boolean; momo?: boolean; first?: boolean; disabled?: boolean }) {
  return (
    <button type="button" className={primary ? "primary" : danger ? "danger" : momo ? "momo-tender" : undefined} data-first-focus={first ? "" : undefined} disabled={disabled} onClick={onClick}>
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
