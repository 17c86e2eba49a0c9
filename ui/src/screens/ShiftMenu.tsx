import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { AuthService } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import { MONEY_LIMIT_MINOR } from "../core/pricing/amountLimits";
import { moneyRule, readField, type FieldRule } from "../core/pricing/typedAmounts";
import { countTotal, type DenominationCount } from "../core/till/denominations";
import type { ShiftReport } from "../core/till/shiftReport";
import type { CashMovementKind } from "../core/till/shiftRows";
import { authoriseMovement } from "../core/till/cashMovements";
import { varianceRefusal, type CloseResult, type ShiftService } from "../core/till/shiftService";
import { cashHeldText, type CashHeld } from "../core/till/cashHeld";
import { AmountField } from "./AmountField";
import { DenominationCounter } from "./DenominationCounter";
import { FixedFoot } from "./FixedFoot";
import { markOpened } from "./keyPressOrigin";
import { ShiftReportView } from "./ShiftReportView";
import { useOverflows } from "./useOverflows";
import { errorText } from "../core/errorText";
import { withoutStatement } from "../core/db/batchGuard";
import { readIntoApproval } from "../lane/approvalRead";
import { SUPERVISOR_NOT_RECOGNISED } from "../lane/laneTexts";
import type { ApprovalBadge } from "../lane/laneTypes";
import { logOut } from "./logOut";
import type { ScreenLog } from "./ScreenBoundary";
import { BadgeHolderNote, OWN_BADGE_NO_APPROVAL, READ_ON_CLOSE_COUNT, READ_ON_SHIFT_MENU, ReaderNotice, readOnMovement, scanOverAmountText } from "./ReaderNotice";
import { useReader } from "./readerHub";

export const CASH_MOVEMENT_KINDS: ReadonlyArray<{ kind: CashMovementKind; label: string; hint: string }> = [
  { kind: "drop", label: "Cash drop", hint: "to the safe" },
  { kind: "pickup", label: "Pick-up", hint: "supervisor collects" },
  { kind: "paid_in", label: "Paid in", hint: "e.g. change float" },
  { kind: "paid_out", label: "Paid out", hint: "supervisor + reason" },
  { kind: "no_sale", label: "No sale", hint: "open drawer: supervisor" },
];

type View =
  | { name: "menu" }
  | { name: "move"; kind: CashMovementKind }
  | { name: "report"; report: ShiftReport }
  | { name: "close" }
  | { name: "closeApprove"; count: DenominationCount; variance: number };

export interface ShiftMenuProps {
  auth: AuthService;
  shift: ShiftService;
  fmt(minor: number): string;
  onClose(): void;
  onShiftClosed(report: ShiftReport): void;
  openDrawer(): void;
  saleActive?: boolean;
  onAction?(name: string): void;
  pendingCount?: number;
  onReportDocument?(report: ShiftReport): void;
  /** Another page sells on the lane: the drawer's cash and the shift's close are that page's. */
  laneElsewhere?: boolean;
  /** The lane's log, where a log-out the lane could not record is said. */
  log?: ScreenLog;
}

const MOVEMENT_AMOUNT: FieldRule = { money: true, limit: MONEY_LIMIT_MINOR };

const readable = (reason: string) => reason.replaceAll("_", " ");

const LANE_ELSEWHERE = "the lane is on another page";

/** A sign-off pressed with no supervisor's credential given. */
const SUPERVISOR_MUST_APPROVE = "A supervisor must approve: enter their code:PIN or tap their badge.";

/**
 * A Z close that did not go through (the database refused it, the disk is full): why, and, while
 * the shift is still open, that it is and that the count is kept for `button` to try again.
 */
export function closeNotDoneText(cause: string, stillOpen: boolean | null, button: string): string {
  const why = `The shift was not closed: ${cause}.`;
  return stillOpen ? `${why} It is still open and the count is kept: press ${button} to try again.` : why;
}

function Tile({ label, small, onClick, disabled, danger }: { label: string; small: string; onClick(): void; disabled?: boolean; danger?: boolean }) {
  return (
    <button type="button" className={danger ? "tile danger" : "tile"} disabled={disabled} onClick={onClick}>
      {label}
      <small>{small}</small>
    </button>
  );
}

/**
 * Cash movements, X reports and the Z close, over the POS screen. The reader's detector watches its
 * fields' keys (data-scan-capture): what a burst typed into a count or an amount is taken back out
 * at its Enter, a badge goes into the supervisor approval wherever the focus is, and a person's
 * typing goes into the field as typed.
 */
export function ShiftMenu(props: ShiftMenuProps) {
  const { auth, shift, fmt, saleActive = false, pendingCount = 0, laneElsewhere = false } = props;
  const [view, setViewState] = useState<View>({ name: "menu" });
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [sup, setSup] = useState("");
  const [error, setError] = useState("");
  const [closeCount, setCloseCount] = useState<DenominationCount>({});
  // A count whose text is refused stands for no number: nothing is submitted while one shows.
  const [countRefused, setCountRefused] = useState(false);
  const [recorded, setRecorded] = useState("");
  const [read, setRead] = useState("");
  // The badge read into the supervisor field, shown as whose while the field still holds it.
  const [filled, setFilled] = useState<ApprovalBadge | null>(null);
  // The lane's put-aside sales holding cash, as last read: the close waits for them.
  const [held, setHeld] = useState<CashHeld[]>([]);
  const actor = auth.current?.actor as Actor;
  const box = useRef<HTMLDivElement>(null);
  const overflows = useOverflows(box);

  const setView = (next: View) => {
    if (next.name !== view.name) {
      setError("");
      setSup("");
    }
    // Each movement starts afresh: what was typed for one left unrecorded is no part of the next.
    if (next.name === "move") {
      setAmount("");
      setReason("");
    }
    setRecorded("");
    setRead("");
    setFilled(null);
    setViewState(next);
  };

  // Escape does what the view's way back does: from the menu itself, back to the till.
  const back = useRef(() => {});
  back.current = () => {
    if (view.name === "menu" || (view.name === "report" && view.report.kind === "Z")) props.onClose();
    else if (view.name === "closeApprove") setView({ name: "close" });
    else setView({ name: "menu" });
  };
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      // Under the lock screen the menu waits, untouched, for the cashier's PIN.
      if (e.key !== "Escape" || auth.current?.locked) return;
      e.preventDefault();
      back.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [auth]);
  // A report has no field: a key pressed before it showed (a second Enter on the approval) was
  // not meant for its buttons.
  useLayoutEffect(() => {
    if (view.name === "report" && box.current) markOpened(box.current);
  }, [view]);
  // As a lane dialog does: the step's marked control takes the focus as the step opens, so the
  // supervisor types at once, and Enter on a report is its way out.
  useEffect(() => box.current?.querySelector<HTMLElement>("[data-first-focus]")?.focus(), [view]);
  // Read from the database each time the menu shows: the sale may have been put aside, or
  // finished, on another page of the lane.
  useEffect(() => {
    if (view.name !== "menu") return;
    let current = true;
    shift.cashHeld().then(
      (found) => current && setHeld(found),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [shift, view]);
  // Read again at the press; a read that fails leaves the decision to the close itself.
  const startClose = async () => {
    const found = await shift.cashHeld().catch(() => []);
    if (found.length > 0) setHeld(found);
    else setView({ name: "close" });
  };

  /** The approver given, undefined when none was given, or null when it matched nobody. */
  const approver = async (): Promise<Actor | undefined | null> => {
    if (!sup) return undefined;
    const found = await auth.verifySupervisor(sup);
    if (!found) setError(SUPERVISOR_NOT_RECOGNISED);
    return found;
  };

  const record = async (kind: CashMovementKind) => {
    const typed = readField(MOVEMENT_AMOUNT, amount);
    if (kind !== "no_sale" && !typed.ok && typed.reason !== "empty") return setError(moneyRule("an amount", MONEY_LIMIT_MINOR, fmt));
    const who = await approver();
    if (who === null) return;
    const minor = kind === "no_sale" || !typed.ok ? 0 : typed.value;
    try {
      const result = await shift.cashMovement(kind, minor, reason, actor, who);
      if (!result.ok) {
        const refusal = result.check.ok ? "" : result.check.reason;
        setError(refusal === "needs_approval" ? SUPERVISOR_MUST_APPROVE : readable(refusal));
        return;
      }
    } catch (e) {
      setError(withoutStatement(errorText(e)));
      return;
    }
    if (kind !== "drop") props.openDrawer();
    setAmount("");
    setReason("");
    setView({ name: "menu" });
    const label = CASH_MOVEMENT_KINDS.find((m) => m.kind === kind)?.label;
    setRecorded(kind === "no_sale" ? "No-sale drawer opening recorded." : `${label} of ${fmt(minor)} recorded.`);
  };

  // One movement at a time: Enter held in a field, or Record pressed twice, records it once.
  const recording = useRef(false);
  const recordOnce = async (kind: CashMovementKind) => {
    if (recording.current) return;
    recording.current = true;
    setRead("");
    try {
      await record(kind);
    } finally {
      recording.current = false;
    }
  };

  // One close at a time, the supervisor's check included: a held Enter repeats, and the till closes once.
  const closing = useRef(false);
  const close = async (count: DenominationCount, signOff = false) => {
    if (closing.current) return;
    closing.current = true;
    setRead("");
    try {
      if (signOff && !sup) return setError(SUPERVISOR_MUST_APPROVE);
      const who = signOff ? await approver() : undefined;
      if (who === null) return;
      afterClose(count, await shift.close(count, actor, who));
    } catch (e) {
      // Whether the shift is still open is read again, not assumed: another page may have closed it.
      const open = await shift.current().then(
        (session) => session !== null,
        () => null,
      );
      setError(closeNotDoneText(withoutStatement(errorText(e)), open, signOff ? "Approve and close" : "Submit count"));
    } finally {
      closing.current = false;
    }
  };

  const afterClose = (count: DenominationCount, result: CloseResult) => {
    if (result.ok) {
      setView({ name: "report", report: result.report });
      props.onShiftClosed(result.report);
    } else if (result.reason === "cash_held") {
      // Back to the menu, which says why the close waits and keeps it from starting again.
      setHeld(result.held);
      setView({ name: "menu" });
    } else if (result.reason === "needs_approval") {
      setView({ name: "closeApprove", count, variance: result.variance });
    } else {
      setError(readable(result.reason));
    }
  };

  // A burst is read by the view on screen, wherever the focus is. A badge signs nothing off by
  // itself: one whose holder may approve goes into the supervisor field, and the view's own button
  // signs off; whoever may not is told, by name.
  const shown = useRef(view);
  shown.current = view;
  const intoApproval = async (data: string, allows: (approver: Actor) => boolean, then: string, notBadge?: string) => {
    const at = view;
    const read = await readIntoApproval(data, { badgeHolder: (uid) => auth.badgeHolder(uid), askedBy: actor.employeeId, allows, then, notBadge });
    if (shown.current !== at) return;
    // The latest answer beside the supervisor field: what the last Record was told no longer stands.
    setError("");
    setRead(read.notice);
    if (!read.fill) return;
    setSup(read.fill.uid);
    setFilled(read.fill);
  };
  const onRead = async (data: string) => {
    const at = view;
    if (at.name === "move") {
      const typed = readField(MOVEMENT_AMOUNT, amount);
      const minor = at.kind !== "no_sale" && typed.ok ? typed.value : 0;
      const texts = readOnMovement(at.kind !== "no_sale");
      // Within the cashier's own limit nothing is approved: their own badge is told, never put in.
      if (authoriseMovement(at.kind, minor, actor).ok) {
        const holder = await auth.badgeHolder(data).catch(() => null);
        if (holder?.employee.id === actor.employeeId) {
          if (shown.current === at) setRead(OWN_BADGE_NO_APPROVAL);
          return;
        }
      }
      return intoApproval(data, (a) => authoriseMovement(at.kind, minor, actor, a).ok, texts.then, texts.scan);
    }
    if (at.name === "closeApprove") return intoApproval(data, (a) => varianceRefusal(actor, a) === null, "press Approve and close.");
    const texts = at.name === "close" ? READ_ON_CLOSE_COUNT : READ_ON_SHIFT_MENU;
    const holder = await auth.badgeHolder(data).catch(() => null);
    if (shown.current === at) setRead(holder ? texts.badge : texts.scan);
  };
  useReader({ scan: (data) => void onRead(data) }, !auth.current?.locked);
  const logOutOrSay = () => {
    setError("");
    setRead("");
    setRecorded("");
    void logOut(auth, props.log).then(setError);
  };
  // The X report is recorded as it is read: one the database refused (a full disk) is not shown.
  const xReport = () => {
    setError("");
    setRead("");
    setRecorded("");
    void shift.xReport(actor).then(
      (report) => setView({ name: "report", report }),
      (e: unknown) => setError(`The X report was not made: ${withoutStatement(errorText(e))}. Nothing changed: press X report to try again.`),
    );
  };
  const recount = (count: DenominationCount) => {
    setRead("");
    setCloseCount(count);
  };

  let body;
  if (view.name === "menu") {
    body = (
      <>
        <h2>Shift</h2>
        <p>Cash movements are recorded with your name and, where needed, a supervisor's.</p>
        {recorded && (
          <div className="success" role="status">
            {recorded}
          </div>
        )}
        <ReaderNotice text={read} />
        <div className="tiles">
          {CASH_MOVEMENT_KINDS.map((m) => (
            <Tile
              key={m.kind}
              label={m.label}
              small={laneElsewhere ? LANE_ELSEWHERE : m.hint}
              disabled={laneElsewhere}
              onClick={() => setView({ name: "move", kind: m.kind })}
            />
          ))}
          <Tile label="X report" small="read, no reset" onClick={xReport} />
        </div>
        <div className="tiles">
          <Tile label="Lock screen" small="PIN to return" onClick={() => void auth.lock("manual")} />
          <Tile label="Log out" small={saleActive ? "finish the sale first" : "shift stays open"} disabled={saleActive} onClick={logOutOrSay} />
          <Tile
            label="Close shift"
            danger
            small={laneElsewhere ? LANE_ELSEWHERE : saleActive ? "finish the sale first" : held.length > 0 ? "a kept sale holds cash" : "blind count, Z report"}
            disabled={saleActive || laneElsewhere || held.length > 0}
            onClick={() => void startClose()}
          />
        </div>
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        {held.length > 0 && !saleActive && !laneElsewhere && (
          <div className="alert" role="alert">
            {cashHeldText(held, fmt, shift.timezone)}
          </div>
        )}
        {props.onAction && (
          <>
            <h3>Store</h3>
            <div className="tiles">
              <Tile label="Refund" small={saleActive ? "finish the sale first" : "find receipt · supervisor"} disabled={saleActive} onClick={() => props.onAction?.("refund")} />
              <Tile label="Pending payments" small={pendingCount > 0 ? `${pendingCount} waiting` : "parked MoMo / card"} onClick={() => props.onAction?.("pending")} />
              <Tile label="Back office" small="products · prices · staff" disabled={saleActive} onClick={() => props.onAction?.("backoffice")} />
            </div>
          </>
        )}
        <button type="button" className="wide" onClick={props.onClose}>
          Back to till
        </button>
      </>
    );
  } else if (view.name === "move") {
    const k = view.kind;
    // A refusal is of what was recorded: once a field is typed again it no longer stands.
    const corrected = (apply: () => void) => {
      setError("");
      apply();
    };
    const label = CASH_MOVEMENT_KINDS.find((m) => m.kind === k)?.label;
    const supRequired = k === "no_sale" || k === "paid_out";
    body = (
      // Enter in any of its fields records, as Record does; a burst's Enter never reaches them.
      <form
        className="form-in-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          void recordOnce(k);
        }}
      >
        <h2>{label}</h2>
        {k !== "no_sale" && (
          <label>
            Amount (GH₵)
            <AmountField rule={MOVEMENT_AMOUNT} text={amount} onText={(text) => corrected(() => setAmount(text))} />
          </label>
        )}
        <label>
          Reason{k === "paid_out" ? " (required)" : ""}
          <input value={reason} onChange={(e) => corrected(() => setReason(e.target.value))} />
        </label>
        <label>
          Supervisor approval (code:PIN or badge){supRequired ? " — required" : " — if over your limit"}
          <input type="password" autoComplete="off" value={sup} onChange={(e) => corrected(() => setSup(e.target.value))} />
        </label>
        <BadgeHolderNote badge={filled} value={sup} />
        {/* Said from what the amount holds now: a burst's keys are taken back out of it by the time it shows. */}
        <ReaderNotice text={read === readOnMovement(true).scan && amount !== "" ? scanOverAmountText(amount) : read} />
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <div className="row">
          <button type="button" onClick={() => setView({ name: "menu" })}>
            Back
          </button>
          <button type="submit" className="primary">
            Record
          </button>
        </div>
      </form>
    );
  } else if (view.name === "report") {
    const r = view.report;
    body = (
      <>
        <ShiftReportView r={r} fmt={fmt} />
        {/* A shift's report is taller than the window: its actions stay at the dialog's foot. */}
        <FixedFoot cue={overflows ? "Scroll the report to see all of it" : undefined}>
          <ReaderNotice text={read} />
          <div className="row">
            {props.onReportDocument && (
              <button type="button" onClick={() => props.onReportDocument?.(r)}>
                Download PDF / print A4
              </button>
            )}
            {r.kind === "Z" ? (
              <button type="button" className="primary" data-first-focus="" onClick={props.onClose}>
                Done
              </button>
            ) : (
              <button type="button" data-first-focus="" onClick={() => setView({ name: "menu" })}>
                Back
              </button>
            )}
          </div>
        </FixedFoot>
      </>
    );
  } else if (view.name === "close") {
    const submit = () => {
      if (!countRefused) void close(closeCount);
    };
    body = (
      <>
        <h2>Close shift: count the drawer</h2>
        <p>Count every note and coin. The expected amount is shown only after you submit (blind count).</p>
        <DenominationCounter count={closeCount} setCount={recount} fmt={fmt} onEnter={submit} onRefused={setCountRefused} aside={<ReaderNotice text={read} />} />
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <div className="row">
          <button type="button" onClick={() => setView({ name: "menu" })}>
            Back
          </button>
          <button type="button" className="danger" disabled={countRefused} onClick={submit}>
            Submit count {countRefused ? "—" : fmt(countTotal(closeCount))}
          </button>
        </div>
      </>
    );
  } else {
    const { count, variance } = view;
    const signOff = () => void close(count, true);
    body = (
      <>
        <h2>Count differs from expected</h2>
        <div className="alert" role="alert">
          The drawer is {variance < 0 ? "short" : "over"} by {fmt(Math.abs(variance))}. Recount, or a supervisor signs it off.
        </div>
        <label>
          Supervisor code:PIN or badge
          <input type="password" autoComplete="off" data-first-focus="" value={sup} onChange={(e) => setSup(e.target.value)} onKeyDown={(e) => e.key === "Enter" && signOff()} />
        </label>
        <BadgeHolderNote badge={filled} value={sup} />
        <ReaderNotice text={read} />
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <div className="row">
          <button type="button" onClick={() => setView({ name: "close" })}>
            Recount
          </button>
          <button type="button" className="danger" onClick={signOff}>
            Approve and close
          </button>
        </div>
      </>
    );
  }
  return (
    <div className="scrim below-header">
      <div ref={box} className="dialog wide-dialog" role="dialog" aria-label="Shift menu" data-scan-capture>
        {body}
      </div>
    </div>
  );
}
