import type { LaneController } from "../../lane/laneController";
import type { ApprovalBadge } from "../../lane/laneTypes";
import { BadgeHolderNote, useApprovalText } from "../ReaderNotice";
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
      <ApprovalForm c={c} error={o.error} badge={o.badge} />
    </>,
  ];
}

/** The supervisor credential is sent once per attempt and the field emptied, so a wrong PIN is never retried by accident. */
function ApprovalForm({ c, error, badge }: { c: LaneController; error?: string; badge?: ApprovalBadge }) {
  const [text, setText] = useApprovalText(badge);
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
      <BadgeHolderNote badge={badge} value={text} />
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
