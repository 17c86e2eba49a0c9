import { useState } from "react";
import { moneyRule, readField, refuses } from "../../core/pricing/typedAmounts";
import type { LaneController } from "../../lane/laneController";
import { AmountField } from "../AmountField";
import { usePress } from "../usePress";
import { Alert, Btn, fmt, type Step, type StepBody } from "./stepParts";

/** Recording a payment taken outside the till. */
export function externalStep(c: LaneController, o: Step<"external">): StepBody {
  return [
    "Payment outside the till",
    <>
      <h2>{o.method === "card" ? "Card on standalone terminal" : "MoMo to store merchant number"}</h2>
      <ExternalForm c={c} method={o.method} dueMinor={o.dueMinor} error={o.error} />
    </>,
  ];
}

function ExternalForm({ c, method, dueMinor, error }: { c: LaneController; method: "card" | "mobile_money"; dueMinor: number; error?: string }) {
  const [amount, setAmount] = useState((dueMinor / 100).toFixed(2));
  const [ref, setRef] = useState("");
  // Never more than is due: a text past it, or one that is no amount, records nothing.
  const rule = { money: true, limit: dueMinor } as const;
  const typed = readField(rule, amount);
  const minor = typed.ok ? typed.value : refuses(typed) ? NaN : 0;
  const record = usePress(() => c.payExternal(method, minor, ref));
  return (
    <>
      <p>
        Due {fmt(dueMinor)}. Only record this once the {method === "card" ? "terminal printed APPROVED" : "MoMo confirmation SMS arrived on the store phone"}.
      </p>
      <div className="row">
        <label>
          Amount (GH₵)
          <AmountField rule={rule} text={amount} onText={setAmount} />
        </label>
        <label>
          {method === "card" ? "Approval / transaction reference" : "MoMo transaction ID"}
          <input
            data-first-focus=""
            autoComplete="off"
            placeholder={method === "card" ? "e.g. 004512" : "e.g. 47123456789"}
            value={ref}
            onChange={(e) => setRef(e.target.value.toUpperCase())}
            onKeyDown={(e) => e.key === "Enter" && record()}
          />
        </label>
      </div>
      <small>The reference is checked against earlier sales. Amounts above your limit need a supervisor.</small>
      <Alert text={refuses(typed) ? moneyRule("an amount", dueMinor, fmt) : undefined} />
      <Alert text={error} />
      <div className="row">
        <Btn onClick={() => c.openTender()}>Back</Btn>
        <Btn primary disabled={!ref || !(minor > 0)} onClick={record}>
          Record payment
        </Btn>
      </div>
    </>
  );
}
