import { useLayoutEffect, useRef, type ReactNode } from "react";

/**
 * What the lock screen covers (the shift menu, a workspace): while locked, out of reach of keys,
 * the pointer and the focus, so no key typed at the lock lands in a field beneath; unlocked, as it
 * was, with the focus back where the cashier left it.
 */
export function UnderLock({ locked, children }: { locked: boolean; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const lastFocused = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const focused = document.activeElement;
    // An inert field may keep the focus it had until the engine gets round to it: it is let go at once.
    if (locked) {
      if (focused instanceof HTMLElement && box.current?.contains(focused)) focused.blur();
      return;
    }
    const last = lastFocused.current;
    if (last?.isConnected && !last.contains(focused)) last.focus();
  }, [locked]);
  return (
    <div ref={box} className="under-lock" inert={locked} onFocus={(e) => (lastFocused.current = e.target)}>
      {children}
    </div>
  );
}
