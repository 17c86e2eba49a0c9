import type { LaneController } from "../../lane/laneController";
import { Alert, Btn, type Step, type StepBody } from "./stepParts";

/** Waiting for a steady weight from the scale. */
export function weighStep(c: LaneController, o: Step<"weigh">): StepBody {
  return [
    "Weigh item",
    <>
      <h2>Place {o.name} on the scale</h2>
      <div className="due" aria-live="polite">
        {o.liveText}
      </div>
      {o.priceText && <p>{o.priceText}</p>}
      {o.error ? <Alert text={o.error} /> : <p>Waiting for a steady weight…</p>}
      <div className="row">
        {/* The weighing failed: Enter weighs again rather than drop the item. */}
        {o.error && (
          <Btn primary focusOnShow onClick={() => c.retryWeigh()}>
            Retry
          </Btn>
        )}
        <Btn onClick={() => c.cancelWeigh()}>Cancel</Btn>
      </div>
    </>,
  ];
}
