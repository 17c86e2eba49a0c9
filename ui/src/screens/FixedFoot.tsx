import type { ReactNode } from "react";

/**
 * The actions at the foot of a dialog or panel, held in view while what is above them scrolls.
 * Scroll bars may be hidden: with a `cue` (given while the content scrolls) the foot says so itself.
 */
export function FixedFoot({ cue, children }: { cue?: string; children: ReactNode }) {
  return (
    <div className={cue ? "fixed-foot overflows" : "fixed-foot"}>
      {cue && <small className="muted">{cue}</small>}
      {children}
    </div>
  );
}
