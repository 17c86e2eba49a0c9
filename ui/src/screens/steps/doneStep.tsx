import type { LaneController } from "../../lane/laneController";
import { Btn, FOCUS_REST, type Step, type StepBody } from "./stepParts";

/** The completed sale: change to give, E-VAT and printing, the next customer. */
export function doneStep(c: LaneController, o: Step<"done">, onAction?: (name: string) => void): StepBody {
  return [
    "Sale complete",
    <>
      <h2>Sale complete</h2>
      <p>
        Total {o.totalText} · Receipt {o.receiptNo}
      </p>
      {o.changeMinor > 0 ? (
        // The change holds the focus, as a reopened payment step's due does: Enter, pressed again
        // because the cash was confirmed, must not take the change to give off the screen before the
        // cashier has read it. Next customer is a Tab away, and a scan starts the next sale.
        <div className="change" aria-live="assertive" {...FOCUS_REST}>
          <small>Change to give</small>
          {o.changeText}
        </div>
      ) : (
        <div className="paid-full">Paid in full</div>
      )}
      <div className="row badges">
        {o.fiscal === "stamped" && <span className="badge good">E-VAT stamped</span>}
        {o.fiscal === "pending" && <span className="badge warn">E-VAT stamp pending (offline)</span>}
        {o.fiscal === "rejected" && <span className="badge bad">E-VAT rejected: supervisor</span>}
        {o.printed ? <span className="badge good">Receipt printed</span> : <span className="badge bad">{o.printError ?? "Not printed"}</span>}
      </div>
      <div className="row">
        {!o.printed && <Btn onClick={() => c.reprint()}>Reprint</Btn>}
        {onAction && (
          <Btn small="invoice for the customer" onClick={() => onAction("receipt-pdf")}>
            A4 copy / PDF
          </Btn>
        )}
        <Btn primary first={o.changeMinor === 0} small="or just scan" onClick={() => c.newSale()}>
          Next customer
        </Btn>
      </div>
    </>,
  ];
}
