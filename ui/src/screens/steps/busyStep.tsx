import type { Step, StepBody } from "./stepParts";

/** A long step running: finishing or parking the sale. */
export function busyStep(o: Step<"busy">): StepBody {
  return [
    "Working",
    <>
      <div className="pulse" />
      <p className="big-message">{o.message}</p>
    </>,
  ];
}
