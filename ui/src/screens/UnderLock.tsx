import { useEffect, useRef, type ReactNode } from "react";

/**
 * What the lock screen covers (the shift menu, a workspace): while locked, out of reach of keys,
 * the pointer and the focus, so no key typed at the lock lands in a field beneath; unlocked, as it
 * was, with the focus back where the cashier left it.
 */
export function UnderLock({ locked, children }: { locked: boolean; children: ReactNode }) {
  const lastFocused = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (locked) return;
    const last = lastFocused.current;
    if (last?.isConnected && !last.contains(document.activeElement)) last.focus();
  }, [locked]);
  return (
    <div className="under-lock" inert={locked} onFocus={(e) => (lastFocused.current = e.target)}>
      {children}
    </div>
  );
}
