import { useEffect, useLayoutEffect, useRef } from "react";
import type { ShiftReport } from "../core/till/shiftReport";
import { FixedFoot } from "./FixedFoot";
import { markOpened } from "./keyPressOrigin";
import { ShiftReportView } from "./ShiftReportView";
import { useOverflows } from "./useOverflows";

/**
 * A Z report stored earlier, read again where the next shift is opened: the report of a close the
 * lane stopped on before it showed it. It changes nothing; "Back" returns to the opening float.
 */
export function ZReportDialog(props: { report: ShiftReport; fmt(minor: number): string; onDocument?(report: ShiftReport): void; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  const back = useRef<HTMLButtonElement>(null);
  const overflows = useOverflows(box);
  // Before the browser hands over the next key: the press that opened it is not this dialog's.
  useLayoutEffect(() => {
    if (box.current) markOpened(box.current);
  }, []);
  useEffect(() => back.current?.focus(), []);
  return (
    <div className="scrim">
      <div ref={box} className="dialog wide-dialog" role="dialog" aria-modal="true" aria-label="Z report">
        <ShiftReportView r={props.report} fmt={props.fmt} />
        <FixedFoot cue={overflows ? "Scroll the report to see all of it" : undefined}>
          <div className="row">
            {props.onDocument && (
              <button type="button" onClick={() => props.onDocument?.(props.report)}>
                Download PDF / print A4
              </button>
            )}
            <button ref={back} type="button" className="primary" onClick={props.onClose}>
              Back
            </button>
          </div>
        </FixedFoot>
      </div>
    </div>
  );
}
