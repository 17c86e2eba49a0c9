import type { LaneController } from "../../lane/laneController";
import { Btn, PaymentWaitMessage, type Step, type StepBody } from "./stepParts";

/** An integrated card payment in progress. */
export function cardStep(c: LaneController, o: Step<"card">): StepBody {
  return [
    "Card payment",
    <>
      <h2>Card payment</h2>
      <div className="pulse" />
      <PaymentWaitMessage text={o.message.replace(/\b\w/g, (ch) => ch.toUpperCase())} />
      <div className="row">
        <Btn onClick={() => c.cancelPayment()}>Cancel</Btn>
      </div>
    </>,
  ];
}
