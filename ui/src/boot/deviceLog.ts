// What the lane's devices went through, in the lane's log: the toast and the chip go, and whoever
// looks into a missing receipt or a weighing that failed reads it here. A device writes a line
// when its state changes (a fault, another fault, working again), never one per retry.
import { errorText } from "../core/errorText";
import { SETTLE_MS } from "../devices/reconnectingTransport";
import type { LogLevel } from "../host/logLine";

/** A device's lines in the lane's log, each led by `name`: which device, as a person finds it. */
export type DeviceLines = (level: LogLevel, text: string) => void;

export function deviceLines(name: string, log: (level: LogLevel, message: string) => void): DeviceLines {
  return (level, text) => log(level, `${name}: ${text}`);
}

/** What the log says when a device's link ends by itself, and when an open of it fails. */
export const linkLost = (reason: string) => `disconnected (${reason}); the lane reconnects`;
export const openFailed = (error: unknown) => `not reachable (${errorText(error)}); the lane keeps trying`;

/** One device's faults, each written once. */
export class DeviceLog {
  /** The fault written last; null while the device works, or before anything went wrong. */
  private fault: string | null = null;
  private readonly line: DeviceLines;

  constructor(name: string, log: (level: LogLevel, message: string) => void) {
    this.line = deviceLines(name, log);
  }

  /** `fault` tells one fault from another: the same one again writes nothing. */
  failed(fault: string, text: string): void {
    if (this.fault === fault) return;
    this.fault = fault;
    this.line("WARN", text);
  }

  /** Back at work; with `fault`, only that fault is over (a link up again says nothing of the paper). */
  working(text: string, fault?: string): void {
    if (this.fault === null || (fault !== undefined && this.fault !== fault)) return;
    this.fault = null;
    this.line("INFO", text);
  }
}

/** The link a device's log follows: its reconnecting transport. */
export interface WatchedLink {
  readonly isOpen: boolean;
  onStatus(fn: (up: boolean) => void): () => void;
  onClose(fn: (reason: string) => void): () => void;
  onFailedOpen(fn: (error: unknown) => void): () => void;
}

/**
 * Writes a link's losses and returns to `device`, for a device whose link is all the lane watches
 * (the printer's health asks the printer itself). A link that drops again at once is reopened
 * again and again: it counts as connected only once it has stayed up as long as the transport
 * waits before it counts the link as opened, or every round would write two lines.
 */
export function logLinkChanges(link: WatchedLink, device: DeviceLog, after: (ms: number, fn: () => void) => () => void): void {
  let settling: (() => void) | null = null;
  link.onFailedOpen((e) => device.failed("down", openFailed(e)));
  link.onClose((reason) => {
    settling?.();
    settling = null;
    device.failed("down", linkLost(reason));
  });
  link.onStatus((up) => {
    if (!up) return;
    settling = after(SETTLE_MS, () => {
      settling = null;
      if (link.isOpen) device.working("connected", "down");
    });
  });
}
