import type { LaneController } from "../../lane/laneController";
import type { LaneScreenState } from "../../lane/laneTypes";
import { Btn, FOCUS_REST, type StepBody } from "./stepParts";

/**
 * Choosing how to pay: cash, mobile money, card, or a payment taken outside the till. Enter pays
 * the exact amount only on the step's first opening (`fastPath`: Enter after the last item, Enter
 * again). Reopened after a payment or a step of its own, the step has no default: a second Enter
 * that was meant for the step before would take cash that nobody handed over.
 */
export function tenderStep(c: LaneController, s: LaneScreenState, fastPath: boolean, onAction?: (name: string) => void): StepBody {
  return [
    "Take payment",
    <>
      <h2>Take payment</h2>
      <div className="due" aria-live="polite" {...(fastPath ? {} : FOCUS_REST)}>
        {s.dueText}
      </div>
      <h4>Cash</h4>
      <div className="quick-cash">
        {s.quickCash.map((q, i) => (
          <Btn key={q.label} primary={i === 0} first={fastPath && i === 0} onClick={() => c.payCash(q.minor)}>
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
          <Btn small="insert · tap · swipe" onClick={() => c.payCard("card")}>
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
          <Btn danger onClick={() => c.voidPayments()}>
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
