import type { LaneController } from "../../lane/laneController";
import { Btn, type Step, type StepBody } from "./stepParts";

/** Selling paused while E-VAT receipts wait to be stamped. */
export function blockedStep(c: LaneController, o: Step<"blocked">): StepBody {
  return [
    "Sales paused",
    <>
      <h2>{o.title}</h2>
      <p>{o.detail}</p>
      <div className="row">
        <Btn primary onClick={() => c.refreshFiscalHealth()}>
          Retry now
        </Btn>
      </div>
    </>,
  ];
}
