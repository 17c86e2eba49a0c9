import type { LaneController } from "../../lane/laneController";
import type { LaneScreenState } from "../../lane/laneTypes";
import { NumberPad } from "../NumberPad";
import { Btn, fmt, type Step, type StepBody } from "./stepParts";

/** Typing the cash handed over, in minor units. */
export function cashStep(c: LaneController, s: LaneScreenState, o: Step<"cash">): StepBody {
  const entered = Number(o.entered || "0");
  return [
    "Cash received",
    <>
      <h2>Cash received</h2>
      <p>Due {s.dueText}. Type the amount handed over.</p>
      <div className="due" aria-live="polite">
        {fmt(entered)}
      </div>
      {entered > 0 && entered >= s.dueMinor && <p>Change {fmt(entered - s.dueMinor)}</p>}
      <NumberPad onKey={(k) => c.key(k)} onEnter={() => void c.enter()} enterLabel="Confirm" />
      <div className="row">
        <Btn onClick={() => c.openTender()}>Back</Btn>
      </div>
    </>,
  ];
}
