import { useEffect, useRef, useState, type ReactNode } from "react";
import type { LaneController } from "../lane/laneController";
import type { LaneOverlay, LaneScreenState } from "../lane/laneTypes";
import { moneyFormatter } from "../devices/moneyFormatter";
import { NumberPad } from "./NumberPad";
import { bornOnOrBefore, parseDob } from "./dateOfBirth";

const { fmt } = moneyFormatter("GHS", "en-GH");

/** The modal frame below the header; focus goes to the marked element, else the first field or button. */
export function Dialog({ label, wide, children }: { label: string; wide?: boolean; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    const first = el?.querySelector<HTMLElement>("[data-first-focus]") ?? el?.querySelector<HTMLElement>("input, textarea, button");
    first?.focus();
  }, [label]);
  return (
    <div className="scrim below-header">
      <div ref={box} className={wide ? "dialog wide-dialog" : "dialog"} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

function Btn({ children, small, onClick, primary, danger, momo, first, disabled }: { children: ReactNode; small?: string; onClick(): void; primary?: boolean; danger?: boolean; momo?: boolean; first?: boolean; disabled?: boolean }) {
  return (
    <button type="button" className={primary ? "primary" : danger ? "danger" : momo ? "momo-tender" : undefined} data-first-focus={first ? "" : undefined} disabled={disabled} onClick={onClick}>
      {children}
      {small && <small>{small}</small>}
    </button>
  );
}

const Alert = ({ text }: { text?: string }) =>
  text ? (
    <div className="alert" role="alert">
      {text}
    </div>
  ) : null;

/** The supervisor credential is sent once per attempt and the field emptied, so a wrong PIN is never retried by accident. */
function ApprovalForm({ c, error }: { c: LaneController; error?: string }) {
  const [text, setText] = useState("");
  const send = () => {
    const t = text;
    setText("");
    void c.approve(t);
  };
  return (
    <>
      <label>
        Supervisor PIN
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

function body(c: LaneController, s: LaneScreenState, o: LaneOverlay, onAction?: (name: string) => void): [string, ReactNode, boolean?] {
  switch (o.kind) {
    case "tender":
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
    case "cash": {
      const entered = Number(o.entered || "0");
      return [
        "Cash received",
        <>
          <h2>Cash received</h2>
          <p>Due {s.dueText}. Type the amount handed over.</p>
          <div className="due" aria-live="polite">
            {fmt(entered)}
          </div>
          {entered > 0 && entered >= s.dueMinor && <p>Change {fmt(entered - s.dueMinor)}</p>}
          <NumberPad onKey={(k) => c.key(k)} onEnter={() => void c.enter()} enterLabel="Confirm" />
          <div className="row">
            <Btn onClick={() => void c.openTender()}>Back</Btn>
          </div>
        </>,
      ];
    }
    case "momo":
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
              <Btn onClick={() => void c.openTender()}>Back</Btn>
              <Btn primary onClick={() => void c.payMomo()}>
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
          <p className="big-message" aria-live="polite">
            {o.message}
          </p>
          <p>Prompt sent to {o.msisdn.replace(/^233/, "0")}. The customer enters their PIN on their own phone.</p>
          <div className="row">
            <Btn onClick={() => void c.cancelPayment()}>Cancel request</Btn>
          </div>
        </>,
      ];
    case "card":
      return [
        "Card payment",
        <>
          <h2>Card payment</h2>
          <div className="pulse" />
          <p className="big-message" aria-live="polite">
            {o.message.replace(/\b\w/g, (ch) => ch.toUpperCase())}
          </p>
          <div className="row">
            <Btn onClick={() => void c.cancelPayment()}>Cancel</Btn>
          </div>
        </>,
      ];
    case "unknown_payment":
      return [
        "Payment result unknown",
        <>
          <h2>Payment not confirmed yet</h2>
          <Alert text={o.detail} />
          {o.canPark && (
            <Btn primary first small="checked automatically; receipt prints when confirmed" onClick={() => void c.parkPending()}>
              Park sale · serve next customer
            </Btn>
          )}
          <p>Supervisor: check the payment terminal or the MoMo merchant app, then confirm what happened.</p>
          <UnknownResolve c={c} />
        </>,
      ];
    case "done":
      return [
        "Sale complete",
        <>
          <h2>Sale complete</h2>
          <p>
            Total {o.totalText} · Receipt {o.receiptNo}
          </p>
          {o.changeMinor > 0 ? (
            <div className="change" aria-live="assertive">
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
            {!o.printed && <Btn onClick={() => void c.reprint()}>Reprint</Btn>}
            {onAction && (
              <Btn small="invoice for the customer" onClick={() => onAction("receipt-pdf")}>
                A4 copy / PDF
              </Btn>
            )}
            <Btn primary first small="or just scan" onClick={() => c.newSale()}>
              Next customer
            </Btn>
          </div>
        </>,
      ];
    case "weigh":
      return [
        "Weigh item",
        <>
          <h2>Place {o.name} on the scale</h2>
          <div className="due" aria-live="polite">
            {o.liveText}
          </div>
          {o.priceText && <p>{o.priceText}</p>}
          {o.error ? <Alert text={o.error} /> : <p>Waiting for a steady weight…</p>}
          <div className="row">
            {o.error && (
              <Btn primary onClick={() => void c.retryWeigh()}>
                Retry
              </Btn>
            )}
            <Btn onClick={() => c.cancelWeigh()}>Cancel</Btn>
          </div>
        </>,
      ];
    case "approval":
      return [
        "Supervisor approval",
        <>
          <h2>Supervisor approval</h2>
          <p>
            {o.title}
            {o.detail ? ` · ${o.detail}` : ""}. Tap a supervisor badge or enter a PIN.
          </p>
          <ApprovalForm c={c} error={o.error} />
        </>,
      ];
    case "busy":
      return [
        "Working",
        <>
          <div className="pulse" />
          <p className="big-message">{o.message}</p>
        </>,
      ];
    case "blocked":
      return [
        "Sales paused",
        <>
          <h2>{o.title}</h2>
          <p>{o.detail}</p>
          <div className="row">
            <Btn primary onClick={() => void c.refreshFiscalHealth()}>
              Retry now
            </Btn>
          </div>
        </>,
      ];
    case "lookup":
      return [
        "Find an item",
        <>
          <h2>Find an item</h2>
          <input aria-label="Search items" placeholder="Type a name or department, e.g. pie, produce" value={o.query} onChange={(e) => c.lookup(e.target.value)} />
          <div className="lookup-grid">
            {o.results.length === 0 && <p>No items match “{o.query}”.</p>}
            {o.results.map((r) => (
              <button key={r.productId} type="button" onClick={() => void c.pickLookup(r.productId)}>
                <b>{r.name}</b>
                <small>
                  {r.priceText}
                  {r.weighed ? " · weigh" : ""}
                </small>
              </button>
            ))}
          </div>
          <div className="row">
            <Btn onClick={() => c.closeOverlay()}>Close (Esc)</Btn>
          </div>
        </>,
        true,
      ];
    case "recall":
      return [
        "Recall a suspended sale",
        <>
          <h2>Suspended sales</h2>
          {o.carts.length === 0 && <p>No suspended sales on this lane.</p>}
          {o.carts.map((r) => (
            <button key={r.id} type="button" className="recall-cart" onClick={() => void c.recall(r.id)}>
              <span>
                {r.whenText} · {r.itemCount} items
              </span>
              <span>{r.totalText}</span>
            </button>
          ))}
          <div className="row">
            <Btn onClick={() => c.closeOverlay()}>Close</Btn>
          </div>
        </>,
      ];
    case "age":
      return [
        "Age check",
        <>
          <h2>Check age: {o.need}+</h2>
          <p>{o.items.join(", ")}</p>
          <p className="notice-amber">Born on or before {bornOnOrBefore(o.need, new Date(c.now()))}</p>
          <Btn primary first onClick={() => c.ageConfirmVisual()}>
            Customer is clearly over {o.need}
          </Btn>
          <DobEntry c={c} />
          <Alert text={o.error} />
          <Btn danger onClick={() => c.ageRefuse()}>
            Can't confirm: remove item
          </Btn>
        </>,
      ];
    case "external":
      return [
        "Payment outside the till",
        <>
          <h2>{o.method === "card" ? "Card on standalone terminal" : "MoMo to store merchant number"}</h2>
          <ExternalForm c={c} method={o.method} dueMinor={o.dueMinor} error={o.error} />
        </>,
      ];
    default:
      return ["", null];
  }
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
      {malformed && <Alert text="Enter the date as DD/MM/YYYY" />}
    </>
  );
}

function UnknownResolve({ c }: { c: LaneController }) {
  const [text, setText] = useState("");
  const send = (charged: boolean) => {
    const t = text;
    setText("");
    void c.resolveUnknownWithPin(t, charged);
  };
  return (
    <>
      <label>
        Supervisor PIN
        <input type="password" inputMode="numeric" autoComplete="off" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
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

function ExternalForm({ c, method, dueMinor, error }: { c: LaneController; method: "card" | "mobile_money"; dueMinor: number; error?: string }) {
  const [amount, setAmount] = useState((dueMinor / 100).toFixed(2));
  const [ref, setRef] = useState("");
  const read = Number(amount.replace(/[^0-9.]/g, "") || "0");
  const minor = Number.isFinite(read) ? Math.round(read * 100) : NaN;
  const record = () => void c.payExternal(method, minor, ref);
  return (
    <>
      <p>
        Due {fmt(dueMinor)}. Only record this once the {method === "card" ? "terminal printed APPROVED" : "MoMo confirmation SMS arrived on the store phone"}.
      </p>
      <div className="row">
        <label>
          Amount (GH₵)
          <input inputMode="decimal" autoComplete="off" value={amount} onChange={(e) => setAmount(e.target.value)} />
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
      <Alert text={error} />
      <div className="row">
        <Btn onClick={() => void c.openTender()}>Back</Btn>
        <Btn primary disabled={!ref || !(minor > 0)} onClick={record}>
          Record payment
        </Btn>
      </div>
    </>
  );
}

/** The dialog of the sale's open step. */
export function StepDialog({ c, s, onAction }: { c: LaneController; s: LaneScreenState; onAction?: (name: string) => void }) {
  const [label, content, wide] = body(c, s, s.overlay, onAction);
  if (!content) return null;
  return (
    <Dialog label={label} wide={wide}>
      {content}
    </Dialog>
  );
}
