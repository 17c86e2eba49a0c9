/** A device event as the host sends it on a channel. */
export type HalEvent = { kind: "data"; bytes: number[] } | { kind: "closed"; reason: string };

/** An opaque value passed as `onEvent`; the bridge routes the link's events to its listener. */
export type HalChannel = object;

/** How the user interface reaches host commands, inside the host or through the development server. */
export interface HalBridge {
  /** Resolves with the command's JSON result; rejects with the host's error text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  channel(onMessage: (event: HalEvent) => void): HalChannel;
}
