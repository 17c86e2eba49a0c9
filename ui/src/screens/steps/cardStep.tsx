import type { LaneController } from "../../lane/laneController";
import { Btn, type Step, type StepBody } from "./stepParts";

/** An integrated card payment in progress. */
export function cardStep(c: LaneController, o: Step<"card">): StepBody {
  return [
    "Card payment",
    <>
      <h2>Card payment</h2>
      <div className="pulse" />
      <p className="big-message" aria-live="polite">
        {o.message.replace(/\b\w/g, (ch) => ch.toUpperCase())}
      </p>
      <div className="row">
        <Btn onClick={() => void c.cancelPayment()}>Cancel</Btn>
      </div>
    </>,
  ];
}
