import { Component, type ErrorInfo, type ReactNode } from "react";
import { Workspace } from "./Workspace";
import { errorText } from "../core/errorText";

export type ScreenLog = (level: "INFO" | "WARN" | "ERROR", message: string) => void;

interface Props {
  /** What the screen is called: the workspace's title, and the name in the log line. */
  name: string;
  log?: ScreenLog;
  /** A workspace's close: its card offers "Close" back to the lane. Without it, "Try again". */
  onClose?(): void;
  children: ReactNode;
}


/**
 * Catches what a screen throws while it draws, so the fault of one screen (say, a record it
 * cannot show) leaves a plain card in its place instead of a blank window, and the lane's sale,
 * held by its controller, goes on. The fault goes to the lane's log.
 */
export class ScreenBoundary extends Component<Props, { error: unknown }> {
  override state: { error: unknown } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error("unknown error") };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    const stack = error instanceof Error ? (error.stack ?? "") : "";
    const text = `screen failed: ${this.props.name}: ${errorText(error)}\n${stack}${info.componentStack ?? ""}`;
    if (this.props.log) this.props.log("ERROR", text);
    else console.error(text);
  }

  override render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const { name, onClose } = this.props;
    if (onClose) {
      return (
        <Workspace
          label={name}
          title={name}
          actions={
            <button type="button" className="primary" autoFocus onClick={onClose}>
              Close
            </button>
          }
        >
          <div className="workspace-body ws-center">
            <div className="ws-card screen-failed" role="alert">
              <h3>This screen stopped because of an error</h3>
              <p>{errorText(error)}</p>
              <p className="muted">The till is still selling: close this screen and carry on. The details are in the log.</p>
            </div>
          </div>
        </Workspace>
      );
    }
    return (
      <div className="workspace" role="region" aria-label={name}>
        <div className="workspace-body ws-center">
          <div className="ws-card screen-failed" role="alert">
            <h3>The till screen stopped because of an error</h3>
            <p>{errorText(error)}</p>
            <p className="muted">The sale on the till is kept. The details are in the log.</p>
            <div className="actions">
              <button type="button" className="primary" autoFocus onClick={() => this.setState({ error: null })}>
                Try again
              </button>
            </div>
          </div>
        </div>
      </div>
    );
  }
}
