import type { HalBridge, HalChannel, HalEvent } from "./halBridge";

/** The host's word of a key or pointer press it hands the page, sent before the press itself. */
export interface HeardInput {
  type: "keydown" | "keyup" | "pointerdown";
  /** The display server's stamp, in milliseconds. */
  t: number;
  /** A key that only changes what others type (Shift). */
  modifier: boolean;
}

/** What the host injects into its own pages before any script runs. */
export interface HostIpc {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onMessage: (event: HalEvent) => void): HalChannel;
  /** Sets the one listener of the host's word of each input (src/platform/input_watch.h). */
  onInput(listener: (input: HeardInput) => void): void;
  /** Sets the one listener of the host's word that the lane's counters of change moved; null for none. */
  onLaneChange(listener: ((counters: unknown) => void) | null): void;
}

declare global {
  interface Window {
    __POS_IPC__?: HostIpc;
  }
}

/** The host's IPC object, present only when the page runs inside the host. */
export function hostIpc(): HostIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__POS_IPC__;
}

export function hostBridge(ipc: HostIpc): HalBridge {
  return {
    invoke: <T>(command: string, args: Record<string, unknown> = {}) => ipc.invoke(command, args) as Promise<T>,
    channel: (onMessage) => ipc.channel(onMessage),
  };
}
