import { useState } from "react";
import type { LaneController } from "../../lane/laneController";
import { usePress } from "../usePress";
import { Alert, Btn, type Step, type StepBody } from "./stepParts";

/** A supervisor credential for a refused operation. */
export function approvalStep(c: LaneController, o: Step<"approval">): StepBody {
  return [
    "Supervisor approval",
    <>
      <h2>Supervisor approval</h2>
      <p>
        {o.title}
        {o.detail ? ` · ${o.detail}` : ""}. Tap a supervisor badge or type code:PIN.
      </p>
      <ApprovalForm c={c} error={o.error} />
    </>,
  ];
}

/** The supervisor credential is sent once per attempt and the field emptied, so a wrong PIN is never retried by accident. */
function ApprovalForm({ c, error }: { c: LaneController; error?: string }) {
  const [text, setText] = useState("");
  const send = usePress(() => {
    const t = text;
    setText("");
    return c.approve(t);
  });
  return (
    <>
      <label>
        Supervisor code:PIN or badge
        <input type="password" inputMode="numeric" autoComplete="off" value={text} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && send()} />
      </label>
      <Alert text={error} />
      <div className="row">
        <Btn onClick={() => c.cancelApproval()}>Cancel</Btn>
        <Btn primary onClick={send}>
          Approve
        </Btn>
      </div>
    </>
  );
}
