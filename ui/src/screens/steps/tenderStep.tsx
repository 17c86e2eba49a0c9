import type { LaneController } from "../../lane/laneController";
import type { LaneScreenState } from "../../lane/laneTypes";
import { Btn, type StepBody } from "./stepParts";

/** Choosing how to pay: cash, mobile money, card, or a payment taken outside the till. */
export function tenderStep(c: LaneController, s: LaneScreenState, onAction?: (name: string) => void): StepBody {
  return [
    "Take payment",
    <>
      <h2>Take payment</h2>
      <div className="due" aria-live="polite">
        {s.dueText}
      </div>
      <h4>Cash</h4>
      <div className="quick-cash">
        {s.quickCash.map((q, i) => (
          <Btn key={q.label} primary={i === 0} first={i === 0} onClick={() => void c.payCash(q.minor)}>
            {q.label}
          </Btn>
        ))}
      </div>
      <div className="row">
        <Btn small="type amount" onClick={() => c.openCashEntry()}>
          Other cash
        </Btn>
        {s.integrated.momo && (
          <Btn small="MTN · Telecel · AT" momo onClick={() => c.openMomo()}>
            Mobile Money
          </Btn>
        )}
        {s.integrated.card && (
          <Btn small="insert · tap · swipe" onClick={() => void c.payCard("card")}>
            Card
          </Btn>
        )}
      </div>
      <h4>Paid outside the till</h4>
      <div className="row">
        <Btn small="standalone · type reference" onClick={() => c.openExternal("card")}>
          Card terminal
        </Btn>
        <Btn small="sent to store number" onClick={() => c.openExternal("mobile_money")}>
          MoMo merchant
        </Btn>
        {onAction && (
          <Btn small="parked sales" onClick={() => onAction("pending")}>
            Pending payments
          </Btn>
        )}
      </div>
      <div className="row">
        {s.tenders.length > 0 && (
          <Btn danger onClick={() => void c.voidPayments()}>
            Void payments
          </Btn>
        )}
        <Btn disabled={s.tenders.length > 0} onClick={() => c.closeOverlay()}>
          {s.tenders.length > 0 ? "Balance due" : "Back to items (Esc)"}
        </Btn>
      </div>
    </>,
  ];
}
