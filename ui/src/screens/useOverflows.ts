import { useLayoutEffect, useState, type RefObject } from "react";

/**
 * Whether the element's content is taller than the element, so that part of it is only reached by
 * scrolling. Scroll bars may be hidden (overlay bars, a touch screen): the screen says so itself.
 */
export function useOverflows(ref: RefObject<HTMLElement | null>): boolean {
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setOverflows(el.scrollHeight > el.clientHeight + 1);
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    // The content changes height without the element changing its own.
    const changes = new MutationObserver(measure);
    changes.observe(el, { childList: true, subtree: true });
    return () => {
      watch.disconnect();
      changes.disconnect();
    };
  }, [ref]);
  return overflows;
}
