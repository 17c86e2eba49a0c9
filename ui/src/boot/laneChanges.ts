import type { LaneChange } from "../backoffice/backOfficePort";

// A save on one page of the lane (a price, a category, the store's details, the till settings, an
// employee) must reach every page of it at once: each reads again what it holds of it. The pages
// of one browser hear each other on the browser's own channel, as the customer display hears the lane.
const CHANNEL = "pos-lane";
const CHANGES: ReadonlySet<unknown> = new Set<LaneChange>(["catalogue", "store", "staff", "till"]);

export interface LaneChanges {
  /**
   * Sets how the page reads again what a save changed: `readAgain` runs on every save, this
   * page's (`elsewhere` false) and another page's. Changes heard while the page was still starting,
   * after its channel opened and before this, are read again now, once each.
   */
  readWith(readAgain: (change: LaneChange, elsewhere: boolean) => Promise<void>): void;
  /** After a save on this page: every other page is told, and this page's reading again is awaited. */
  saved(change: LaneChange): Promise<void>;
  /** Runs `listener` for each change saved on another page, once this page has read it again; answers the unsubscribe. */
  onElsewhere(listener: (change: LaneChange) => void): () => void;
  close(): void;
}

/**
 * Opened as the page starts, before it reads what a save can change, so that a save made on
 * another page meanwhile is not missed. A message that names no change is no page's of this
 * lane, and is dropped.
 */
export function laneChanges(): LaneChanges {
  const channel = new BroadcastChannel(CHANNEL);
  const listeners = new Set<(change: LaneChange) => void>();
  let readAgain: ((change: LaneChange, elsewhere: boolean) => Promise<void>) | null = null;
  const early = new Set<LaneChange>();
  const heard = async (change: LaneChange) => {
    if (!readAgain) return void early.add(change);
    await readAgain(change, true);
    for (const listener of [...listeners]) listener(change);
  };
  channel.onmessage = (e: MessageEvent<unknown>) => {
    if (CHANGES.has(e.data)) return heard(e.data as LaneChange);
  };
  return {
    readWith(read) {
      readAgain = read;
      for (const change of early) void heard(change);
      early.clear();
    },
    async saved(change) {
      channel.postMessage(change);
      await readAgain?.(change, false);
    },
    onElsewhere(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    close: () => channel.close(),
  };
}
