import type { ReactNode } from "react";

/** A full-window workspace over the lane: a header bar with its title and buttons, then the body. */
export function Workspace(props: { label: string; title: string; note?: ReactNode; actions: ReactNode; dialog?: boolean; children: ReactNode }) {
  return (
    <div
      className={props.dialog ? "workspace dialog-ws" : "workspace"}
      role={props.dialog ? "dialog" : "region"}
      aria-modal={props.dialog ? true : undefined}
      aria-label={props.label}
    >
      <header className="workspace-head">
        <h2>{props.title}</h2>
        {props.note}
        <div className="workspace-head-actions">{props.actions}</div>
      </header>
      {props.children}
    </div>
  );
}

export type PanelMessage = { ok: boolean; text: string } | null;

/** A confirmation in a green box, or a refusal as an error line; screen readers hear both. */
export function Message({ msg }: { msg: PanelMessage }) {
  if (!msg) return null;
  return msg.ok ? (
    <div className="okmsg" role="status">
      {msg.text}
    </div>
  ) : (
    <div className="err" role="alert">
      {msg.text}
    </div>
  );
}

export function Toggle(props: { pressed: boolean; onClick(): void; disabled?: boolean; children: ReactNode }) {
  return (
    <button type="button" aria-pressed={props.pressed} disabled={props.disabled} onClick={props.onClick}>
      {props.children}
    </button>
  );
}
