import type { LaneController } from "../../lane/laneController";
import { Btn, type Step, type StepBody } from "./stepParts";

/** Choosing a suspended sale. */
export function recallStep(c: LaneController, o: Step<"recall">): StepBody {
  return [
    "Recall a suspended sale",
    <>
      <h2>Suspended sales</h2>
      {o.carts.length === 0 && <p>No suspended sales on this lane.</p>}
      {o.carts.map((r) => (
        <Btn key={r.id} className="recall-cart" onClick={() => c.recall(r.id)}>
          <span>
            {`${r.whenText} · ${r.itemCount} items`}
          </span>
          <span>{r.totalText}</span>
        </Btn>
      ))}
      <div className="row">
        <Btn onClick={() => c.closeOverlay()}>Close</Btn>
      </div>
    </>,
  ];
}
