import { useState } from "react";
import { errorText } from "../core/errorText";
import { logNotSaved } from "../core/notSaved";
import type { AuthService } from "../core/staff/authService";
import { loginErrorText, notDoneTexts } from "./loginErrorText";
import { PinPad } from "./PinPad";
import { useReader } from "./readerHub";
import type { ScreenLog } from "./ScreenBoundary";

/** Covers the whole lane until the same cashier's PIN, or a switch of cashier. */
export function LockScreen({ auth, log }: { auth: AuthService; log?: ScreenLog }) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState("");
  // A scan or a badge read at the lock reaches nothing beneath it (a workspace left open there).
  useReader({ scan: () => undefined });
  const employee = auth.current?.employee;
  const name = employee?.displayName ?? "";
  // A lock whose record the lane could not write says so while it lasts; a refused unlock's or
  // switch's text takes its place while that shows.
  const notRecorded = auth.current?.lockNotSaved;
  const said = error || (notRecorded === undefined ? "" : notDoneTexts.lock(notRecorded));
  // An unlock or a switch the lane could not record (a full disk) leaves the till locked as it
  // was: said here, and in the log.
  const refused = (what: string, text: (cause: string) => string) => (e: unknown) => {
    if (log) logNotSaved(log, `${what} ${name} (${employee?.id ?? ""})`, e);
    setError(text(errorText(e)));
  };
  const unlock = async () => {
    const typed = pin;
    setPin("");
    const result = await auth.unlock({ pin: typed }).catch(refused("the unlock of the till of", notDoneTexts.unlock));
    if (result && !result.ok) setError(result.reason === "locked" ? loginErrorText(result) : "Wrong PIN");
  };
  const switchCashier = () => {
    setError("");
    void auth.logout().catch(refused("the switch of cashier from", (cause) => notDoneTexts.switchCashier(cause, name)));
  };
  return (
    <div className="lock-layer">
      <div className="card lock" role="dialog" aria-label="Screen locked">
        <h2>Locked</h2>
        <p>{name}'s till. Enter your PIN to continue. The sale in progress is kept.</p>
        <div className="entry-display" aria-live="polite">
          {"•".repeat(pin.length) || "\u00a0"}
        </div>
        {said && (
          <div className="alert" role="alert">
            {said}
          </div>
        )}
        <PinPad
          value={pin}
          onChange={(v) => {
            setError("");
            setPin(v);
          }}
          onEnter={() => void unlock()}
          enterLabel="Unlock"
        />
        <button type="button" className="wide" onClick={switchCashier}>
          Switch cashier
        </button>
      </div>
    </div>
  );
}
