import type { CustomerAction } from "./cfdState";
import type { Offer } from "./offers";

// The display's one-message screens: a column of texts centred in the body.

export function WelcomeScreen({ offers }: { offers: Offer[] }) {
  return (
    <section className="cfd-centred">
      <h1 className="cfd-heading">Welcome!</h1>
      <p className="cfd-text">Your items will appear here as they are scanned.</p>
      {offers.length > 0 && (
        <ul className="cfd-offers" aria-label="Offers">
          {offers.slice(0, 3).map((offer, i) => (
            <li className="cfd-offer" key={i}>
              <strong className="cfd-offer-title">{offer.title}</strong>
              <span className="cfd-offer-body">{offer.body}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function LaneClosedScreen() {
  return (
    <section className="cfd-centred">
      <h1 className="cfd-heading">This lane is closed</h1>
      <p className="cfd-text">Please use the next open till. Thank you.</p>
    </section>
  );
}

const noChange = "GH₵0.00";

const receiptChoices: { choice: CustomerAction["choice"]; label: string }[] = [
  { choice: "print", label: "Printed" },
  { choice: "email", label: "E-mail / SMS" },
  { choice: "none", label: "No receipt" },
];

export function ThanksScreen({ changeText, onChoice }: { changeText?: string; onChoice: (action: CustomerAction) => void }) {
  return (
    <section className="cfd-centred">
      <h1 className="cfd-heading">Thank you!</h1>
      {changeText !== undefined && changeText !== noChange && (
        <div className="cfd-change" role="status">
          <p className="cfd-text">Your change</p>
          <p className="cfd-huge">{changeText}</p>
        </div>
      )}
      <p className="cfd-text cfd-receipt-question">How would you like your receipt?</p>
      <div className="cfd-receipt-choices">
        {receiptChoices.map(({ choice, label }) => (
          <button
            key={choice}
            type="button"
            className={choice === "print" ? "cfd-choice cfd-choice-primary" : "cfd-choice"}
            onClick={() => onChoice({ kind: "receipt", choice })}
          >
            {label}
          </button>
        ))}
      </div>
    </section>
  );
}

export function CardPromptScreen({ dueText, prompt }: { dueText?: string; prompt?: string }) {
  return (
    <section className="cfd-centred">
      <div className="cfd-phone" aria-hidden="true">
        PIN
      </div>
      <h1 className="cfd-heading">{dueText}</h1>
      {prompt && <p className="cfd-prompt">{prompt}</p>}
      <p className="cfd-text">Only enter your PIN on your own phone or the card terminal. Staff will never ask for it.</p>
    </section>
  );
}

export function WeighingScreen({ weightText }: { weightText?: string }) {
  return (
    <section className="cfd-centred">
      <p className="cfd-text">Weighing</p>
      <p className="cfd-huge">{weightText}</p>
      <p className="cfd-text">Please keep the item still on the scale</p>
    </section>
  );
}
