import { useState } from "react";
import type { AuthService } from "../core/staff/authService";
import { loginErrorText } from "./loginErrorText";
import { PinPad } from "./PinPad";
import { useReader } from "./readerHub";

/** Covers the whole lane until the same cashier's PIN, or a switch of cashier. */
export function LockScreen({ auth }: { auth: AuthService }) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState("");
  // A scan or a badge read at the lock reaches nothing beneath it (a workspace left open there).
  useReader({ scan: () => undefined });
  const unlock = async () => {
    const typed = pin;
    setPin("");
    const result = await auth.unlock({ pin: typed });
    if (!result.ok) setError(result.reason === "locked" ? loginErrorText(result) : "Wrong PIN");
  };
  return (
    <div className="lock-layer">
      <div className="card lock" role="dialog" aria-label="Screen locked">
        <h2>Locked</h2>
        <p>{auth.current?.employee.displayName ?? ""}'s till. Enter your PIN to continue. The sale in progress is kept.</p>
        <div className="entry-display" aria-live="polite">
          {"•".repeat(pin.length) || "\u00a0"}
        </div>
        {error && (
          <div className="alert" role="alert">
            {error}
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
        <button type="button" className="wide" onClick={() => void auth.logout()}>
          Switch cashier
        </button>
      </div>
    </div>
  );
}
