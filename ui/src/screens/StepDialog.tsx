import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { markOpened } from "./keyPressOrigin";
import type { LaneController } from "../lane/laneController";
import { PAYMENT_STEPS, type LaneScreenState, type OverlayKind } from "../lane/laneTypes";
import { ageStep } from "./steps/ageStep";
import { approvalStep } from "./steps/approvalStep";
import { blockedStep } from "./steps/blockedStep";
import { busyStep } from "./steps/busyStep";
import { cardStep } from "./steps/cardStep";
import { cashStep } from "./steps/cashStep";
import { doneStep } from "./steps/doneStep";
import { externalStep } from "./steps/externalStep";
import { lookupStep } from "./steps/lookupStep";
import { momoStep } from "./steps/momoStep";
import { recallStep } from "./steps/recallStep";
import type { StepBody } from "./steps/stepParts";
import { tenderStep } from "./steps/tenderStep";
import { unknownPaymentStep } from "./steps/unknownPaymentStep";
import { weighStep } from "./steps/weighStep";

/**
 * The modal frame below the header; focus goes to the marked element, else the first field or
 * button. Over a workspace (`whole`) it covers the workspace's own header too. With `readerFirst`
 * the reader's detector watches the keys of its fields and takes a burst back out of them (data-scan-capture).
 */
export function Dialog({ label, wide, whole, readerFirst, children }: { label: string; wide?: boolean; whole?: boolean; readerFirst?: boolean; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  // Before the browser hands over the next key: a press that went down earlier is not this dialog's.
  useLayoutEffect(() => {
    if (box.current) markOpened(box.current);
  }, [label]);
  useEffect(() => {
    const el = box.current;
    const first = el?.querySelector<HTMLElement>("[data-first-focus]") ?? el?.querySelector<HTMLElement>("input, textarea, button");
    first?.focus();
  }, [label]);
  return (
    <div className={whole ? "scrim" : "scrim below-header"}>
      <div ref={box} className={wide ? "dialog wide-dialog" : "dialog"} role="dialog" aria-modal="true" aria-label={label} data-scan-capture={readerFirst ? "" : undefined}>
        {children}
      </div>
    </div>
  );
}

// One file per kind of step under steps/.
function body(c: LaneController, s: LaneScreenState, before: OverlayKind, onAction?: (name: string) => void): StepBody {
  const o = s.overlay;
  switch (o.kind) {
    case "tender":
      // The first opening from item entry; not after a payment, nor back from a step of its own.
      return tenderStep(c, s, s.tenders.length === 0 && !PAYMENT_STEPS.has(before), onAction);
    case "cash":
      return cashStep(c, s, o);
    case "momo":
      return momoStep(c, s, o);
    case "card":
      return cardStep(c, o);
    case "unknown_payment":
      return unknownPaymentStep(c, o);
    case "done":
      return doneStep(c, o, onAction);
    case "weigh":
      return weighStep(c, o);
    case "approval":
      return approvalStep(c, o);
    case "busy":
      return busyStep(o);
    case "blocked":
      return blockedStep(c, o);
    case "lookup":
      return lookupStep(c, o);
    case "recall":
      return recallStep(c, o);
    case "age":
      return ageStep(c, o);
    case "external":
      return externalStep(c, o);
    default:
      return ["", null];
  }
}

/** The kind of step that was open before this one ("none" when the dialog has just appeared). */
function useStepBefore(kind: OverlayKind): OverlayKind {
  const [shown, setShown] = useState({ kind, before: "none" as OverlayKind });
  if (shown.kind === kind) return shown.before;
  setShown({ kind, before: shown.kind });
  return shown.kind;
}

/**
 * The dialog of the sale's open step. Each step gets a dialog of its own (keyed by its label), so
 * no control of one step, nor a press it is still answering, carries over into the next.
 */
export function StepDialog({ c, s, onAction }: { c: LaneController; s: LaneScreenState; onAction?: (name: string) => void }) {
  const before = useStepBefore(s.overlay.kind);
  const [label, content, wide] = body(c, s, before, onAction);
  if (!content) return null;
  return (
    // A burst is never typed into a step's field: the lane reads it, wherever the focus is.
    <Dialog key={label} label={label} wide={wide} readerFirst>
      {content}
    </Dialog>
  );
}
