import { createContext, useContext, useLayoutEffect, useRef, useState } from "react";
import { attachWedge, type TakeBack, type WedgeOptions } from "../lane/wedgeDetector";

/** What a screen does with the scanner's and the badge reader's bursts while it takes them. */
export interface ReaderReceiver {
  scan(data: string): void;
  /**
   * Keys a person typed outside any text field; dropped when left out. Answers what takes them
   * back out, for keys that turn out to be the start of a burst the page fell behind on.
   */
  keys?(keys: string[]): TakeBack | void;
}

/**
 * The page's one keyboard-wedge detector, and the screen that takes its bursts now: the last one
 * that asked. With nobody taking them (the lock screen, a workspace without a reader) bursts and
 * stray keys are swallowed and dropped. One detector for every screen, so a burst that starts on
 * one screen and ends on the next (a badge tapped twice at sign-in) is still read as one.
 */
export class ReaderHub {
  private readonly takers: ReaderReceiver[] = [];

  take(receiver: ReaderReceiver): () => void {
    this.takers.push(receiver);
    return () => {
      const at = this.takers.indexOf(receiver);
      if (at >= 0) this.takers.splice(at, 1);
    };
  }

  onScan(data: string): void {
    this.takers.at(-1)?.scan(data);
  }

  onKeys(keys: string[]): TakeBack | void {
    return this.takers.at(-1)?.keys?.(keys);
  }
}

export const ReaderContext = createContext<ReaderHub | null>(null);

/** The shell's hub, with the detector on the window while the shell is up. */
export function useReaderHub(wedge: WedgeOptions | undefined): ReaderHub {
  const [hub] = useState(() => new ReaderHub());
  // The options by value: a new object with the same settings must not drop a burst half read.
  const options = JSON.stringify(wedge ?? {});
  // Wired before the first screen paints, so a badge tapped as soon as it shows is read.
  useLayoutEffect(() => attachWedge(window, { immediateKeys: ["*"], ...(JSON.parse(options) as WedgeOptions) }, hub), [hub, options]);
  return hub;
}

/** While `taking`, the reader's bursts go to this screen. */
export function useReader(receiver: ReaderReceiver, taking = true): void {
  const hub = useContext(ReaderContext);
  const live = useRef(receiver);
  live.current = receiver;
  useLayoutEffect(() => {
    if (!hub || !taking) return;
    return hub.take({ scan: (data) => live.current.scan(data), keys: (keys) => live.current.keys?.(keys) });
  }, [hub, taking]);
}
