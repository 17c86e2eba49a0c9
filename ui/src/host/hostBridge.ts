import type { HalBridge, HalChannel, HalEvent } from "./halBridge";

/** What the host injects into its own pages before any script runs. */
export interface HostIpc {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onMessage: (event: HalEvent) => void): HalChannel;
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
