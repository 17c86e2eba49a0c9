import type { LaneController } from "../../lane/laneController";
import type { ApprovalBadge } from "../../lane/laneTypes";
import { BadgeHolderNote, useApprovalText } from "../ReaderNotice";
import { usePress } from "../usePress";
import { Alert, Btn, type Step, type StepBody } from "./stepParts";

/** An electronic payment whose result is unknown: park the sale, or a supervisor settles it. */
export function unknownPaymentStep(c: LaneController, o: Step<"unknown_payment">): StepBody {
  return [
    "Payment result unknown",
    <>
      <h2>Payment not confirmed yet</h2>
      <Alert text={o.detail} />
      {o.canPark && (
        <Btn primary first small="checked automatically; receipt prints when confirmed" onClick={() => c.parkPending()}>
          Park sale · serve next customer
        </Btn>
      )}
      <p>Supervisor: check the payment terminal or the MoMo merchant app, then confirm what happened.</p>
      <UnknownResolve c={c} badge={o.badge} />
    </>,
  ];
}

function UnknownResolve({ c, badge }: { c: LaneController; badge?: ApprovalBadge }) {
  const [text, setText] = useApprovalText(badge);
  // One supervisor's word at a time: either button waits for the answer to the last.
  const send = usePress((charged: boolean) => {
    const t = text;
    setText("");
    return c.resolveUnknownWithPin(t, charged);
  });
  return (
    <>
      <label>
        Supervisor code:PIN or badge
        <input type="password" inputMode="numeric" autoComplete="off" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <BadgeHolderNote badge={badge} value={text} />
      <div className="row">
        <Btn danger onClick={() => send(false)}>
          Customer was NOT charged
        </Btn>
        <Btn primary onClick={() => send(true)}>
          Customer WAS charged
        </Btn>
      </div>
    </>
  );
}
