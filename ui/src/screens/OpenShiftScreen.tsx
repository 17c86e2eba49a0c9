import { useState } from "react";
import type { BadgeHolder } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import { countTotal, type DenominationCount } from "../core/till/denominations";
import type { ShiftReport } from "../core/till/shiftReport";
import type { ShiftService } from "../core/till/shiftService";
import { DenominationCounter } from "./DenominationCounter";
import { errorText } from "../core/errorText";
import { readText } from "../core/staff/readTexts";
import { READ_ON_OPEN_SHIFT, ReaderNotice } from "./ReaderNotice";
import { useReader } from "./readerHub";
import { reportTitle } from "./ShiftReportView";
import { ZReportDialog } from "./ZReportDialog";

const STARTING_FLOAT: DenominationCount = { "5000": 4, "1000": 10, "100": 20 };

/**
 * The opening float, counted by denomination, opens the till session. The lane may change hands
 * here, after a Z close: the cashier logs out instead. Under the lock the counts take no keys.
 * A badge tapped again or an item scanned here is read as such and says so: it never becomes a
 * count, and its Enter opens nothing. The Z report of the shift before, when this page never showed
 * it (the lane stopped as the close was stored), is named here and shown on request.
 */
export function OpenShiftScreen(props: {
  shift: ShiftService;
  actor: Actor;
  name: string;
  fmt(minor: number): string;
  onOpened(): void;
  /** Logs out; gives what to say when the lane could not, nothing once done. */
  onLogout(): Promise<string>;
  badgeHolder(text: string): Promise<BadgeHolder | null>;
  locked: boolean;
  /** The Z report that closed this till's last shift, when this page has not shown it. */
  unseenZ?: ShiftReport | null;
  onReportDocument?(report: ShiftReport): void;
}) {
  const [count, setCount] = useState<DenominationCount>(STARTING_FLOAT);
  const [opening, setOpening] = useState(false);
  // A count whose text is refused stands for no number: the till opens on what the counts show,
  // and until they all show one the button shows no total.
  const [countRefused, setCountRefused] = useState(false);
  const [error, setError] = useState("");
  const [read, setRead] = useState("");
  const [showingZ, setShowingZ] = useState(false);
  const unseenZ = props.unseenZ ?? null;
  useReader({ scan: (data) => void readText(READ_ON_OPEN_SHIFT, props.badgeHolder, data).then(setRead) }, !props.locked);
  const recount = (next: DenominationCount) => {
    setRead("");
    setCount(next);
  };
  const logOut = () => {
    setError("");
    setRead("");
    void props.onLogout().then(setError);
  };
  // One open at a time: a held Enter repeats, and the till takes one shift.
  const open = () => {
    if (opening || countRefused) return;
    setOpening(true);
    setError("");
    setRead("");
    void props.shift
      .open(props.actor, count)
      .then(props.onOpened, (e: unknown) => setError(`The shift could not be opened: ${errorText(e)}`))
      .finally(() => setOpening(false));
  };
  return (
    <div className="navy-screen" inert={props.locked}>
      <div className="card wide-card" role="dialog" aria-label="Open shift" inert={showingZ}>
        <h2>Open shift</h2>
        <p>{props.name}, count the opening float in the drawer.</p>
        {unseenZ && (
          <p className="notice-amber" role="status">
            The last shift on this till was closed with {reportTitle(unseenZ)} ({unseenZ.businessDate}). See it with "Show Z report".
          </p>
        )}
        <DenominationCounter count={count} setCount={recount} fmt={props.fmt} onEnter={open} onRefused={setCountRefused} focusFirst aside={<ReaderNotice text={read} />} />
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <div className="row">
          {unseenZ && (
            <button type="button" disabled={opening} onClick={() => setShowingZ(true)}>
              Show Z report
            </button>
          )}
          <button type="button" className="open-shift-logout" disabled={opening} onClick={logOut}>
            Log out
          </button>
          <button type="button" className="primary" disabled={opening || countRefused} onClick={open}>
            Open shift with {countRefused ? "—" : props.fmt(countTotal(count))}
          </button>
        </div>
      </div>
      {showingZ && unseenZ && <ZReportDialog report={unseenZ} fmt={props.fmt} onDocument={props.onReportDocument} onClose={() => setShowingZ(false)} />}
    </div>
  );
}
