import { useState } from "react";
import type { LaneController } from "../../lane/laneController";
import { bornOnOrBefore, parseDob } from "../dateOfBirth";
import { DAY_MONTH_YEAR_HINT } from "../dayMonthYear";
import { Alert, Btn, FOCUS_REST, type Step, type StepBody } from "./stepParts";

/**
 * The customer's age check: by sight or by the date of birth on the ID. The step opens on the
 * press that asked for payment (Enter after the last item), so none of its buttons is the
 * default: the second Enter of the payment's fast path must not tell the lane that someone
 * looked at the customer.
 */
export function ageStep(c: LaneController, o: Step<"age">): StepBody {
  return [
    "Age check",
    <>
      <h2 {...FOCUS_REST}>Check age: {o.need}+</h2>
      <p>{o.items.join(", ")}</p>
      <p className="notice-amber">Born on or before {bornOnOrBefore(o.need, new Date(c.now()))}</p>
      <Btn primary onClick={() => c.ageConfirmVisual()}>
        Customer is clearly over {o.need}
      </Btn>
      <DobEntry c={c} />
      <Alert text={o.error} />
      <Btn danger onClick={() => c.ageRefuse()}>
        Can't confirm: remove item
      </Btn>
    </>,
  ];
}

function DobEntry({ c }: { c: LaneController }) {
  const [text, setText] = useState("");
  const [malformed, setMalformed] = useState(false);
  const check = () => {
    const date = parseDob(text);
    if (date) c.ageConfirmDob(date);
    else setMalformed(true);
  };
  return (
    <>
      <div className="row dob-row">
        <label>
          Or enter the date of birth from the ID (Ghana Card, passport, licence): DD/MM/YYYY
          <input
            inputMode="numeric"
            autoComplete="off"
            placeholder="DD/MM/YYYY"
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              setMalformed(false);
            }}
            onKeyDown={(e) => e.key === "Enter" && check()}
          />
        </label>
        <Btn onClick={check}>Check ID</Btn>
      </div>
      {malformed && <Alert text={DAY_MONTH_YEAR_HINT} />}
    </>
  );
}
