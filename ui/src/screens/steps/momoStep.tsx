import type { LaneController } from "../../lane/laneController";
import type { LaneScreenState } from "../../lane/laneTypes";
import { Alert, Btn, PaymentWaitMessage, type Step, type StepBody } from "./stepParts";

/** A mobile-money payment: the customer's number, then the wait for their approval. */
export function momoStep(c: LaneController, s: LaneScreenState, o: Step<"momo">): StepBody {
  if (o.step === "details")
    return [
      "Mobile Money",
      <>
        <h2>Mobile Money</h2>
        <p>Amount {s.dueText}. The customer approves on their phone.</p>
        <div className="row" role="radiogroup" aria-label="Network">
          {s.momoNetworks.map((n) => (
            <button key={n} type="button" role="radio" aria-checked={n === o.network} className={n === o.network ? "momo on" : "momo"} onClick={() => c.setMomoDetails(n, o.msisdn)}>
              {n}
            </button>
          ))}
        </div>
        <label>
          Customer's mobile money number
          <input inputMode="numeric" autoComplete="off" placeholder="020 000 0000" value={o.msisdn} onChange={(e) => c.setMomoDetails(o.network, e.target.value)} onKeyDown={(e) => e.key === "Enter" && void c.payMomo()} />
        </label>
        <Alert text={o.error} />
        <div className="row">
          <Btn onClick={() => c.openTender()}>Back</Btn>
          <Btn primary onClick={() => c.payMomo()}>
            Send request
          </Btn>
        </div>
      </>,
    ];
  return [
    "Waiting for mobile money approval",
    <>
      <h2>Mobile Money · {o.network}</h2>
      <div className="pulse" />
      <PaymentWaitMessage text={o.message} />
      <p>Prompt sent to {o.msisdn.replace(/^233/, "0")}. The customer enters their PIN on their own phone.</p>
      <div className="row">
        <Btn onClick={() => c.cancelPayment()}>Cancel request</Btn>
      </div>
    </>,
  ];
}
