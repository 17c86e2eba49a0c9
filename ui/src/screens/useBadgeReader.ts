import { useLayoutEffect, useRef } from "react";
import { attachWedge, type WedgeOptions } from "../lane/wedgeDetector";

/**
 * The badge reader types like a keyboard wherever the focus is; its bursts sign in. Keys a person
 * types outside a text field are dropped here: the PIN pads are worked by touch.
 */
export function useBadgeReader(wedge: WedgeOptions | undefined, onBadge: (uid: string) => void, listening = true): void {
  const handler = useRef(onBadge);
  handler.current = onBadge;
  // Wired before the screen paints, so a badge tapped as soon as it shows is read.
  useLayoutEffect(() => {
    if (!listening) return;
    return attachWedge(window, wedge ?? {}, {
      onScan: (uid) => handler.current(uid),
      onKeys: () => undefined,
    });
  }, [wedge, listening]);
}
