import { useLayoutEffect, useRef } from "react";
import type { LaneController } from "../lane/laneController";
import { useReader } from "./readerHub";

const FUNCTION_KEYS: Record<string, (c: LaneController) => unknown> = {
  F1: (c) => c.openLookup(),
  F2: (c) => c.setQuantity(),
  F3: (c) => c.voidSelected(),
  F4: (c) => c.overridePrice(),
  F5: (c) => c.discountSelected(),
  F6: (c) => c.suspend(),
  F7: (c) => c.openRecall(),
  F8: (c) => c.voidPayments(),
  F9: (c) => c.openTender(),
};

const isTextField = (t: EventTarget | null) => t instanceof HTMLElement && (t.tagName === "INPUT" || t.tagName === "TEXTAREA");

function moveSelection(c: LaneController, step: number): boolean {
  const s = c.store.get();
  const ids = s.lines.filter((l) => !l.voided).map((l) => l.id);
  if (ids.length === 0) return false;
  const at = s.selectedLineId ? ids.indexOf(s.selectedLineId) : -1;
  const next = at < 0 ? ids.length - 1 : Math.min(ids.length - 1, Math.max(0, at + step));
  c.selectLine(ids[next]!);
  return true;
}

/** Scans and hotkeys for the lane while the screen shows; nothing passes while locked. */
export function useLaneKeys(c: LaneController, onMenu: (() => void) | undefined, locked: boolean): void {
  const live = useRef({ onMenu, locked });
  live.current = { onMenu, locked };
  useReader(
    {
      scan: (data) => void c.scan(data),
      keys: (keys) => c.typeKeys(keys),
    },
    !locked,
  );
  useLayoutEffect(() => {
    const isLocked = () => live.current.locked;
    const onKeyDown = (e: KeyboardEvent) => {
      if (isLocked()) return;
      const fn = FUNCTION_KEYS[e.key];
      if (fn) {
        e.preventDefault();
        void fn(c);
        return;
      }
      if (e.key === "F10") {
        e.preventDefault();
        live.current.onMenu?.();
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        c.closeOverlay();
        c.key("Clear");
        return;
      }
      if (isTextField(e.target)) return;
      const overlay = c.store.get().overlay.kind;
      let acted = true;
      if (e.key === "*") c.multiply();
      else if (e.key === "Enter" && (overlay === "none" || overlay === "cash")) void c.enter();
      else if (e.key === "Backspace") c.key("Backspace");
      else if (e.key === "ArrowUp") acted = moveSelection(c, -1);
      else if (e.key === "ArrowDown") acted = moveSelection(c, 1);
      else acted = false;
      if (acted) e.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [c]);
}
