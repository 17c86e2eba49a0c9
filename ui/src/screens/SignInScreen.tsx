import { useState } from "react";
import { errorText } from "../core/errorText";
import { logNotSaved } from "../core/notSaved";
import type { AuthService, LoginResult, SignInMethod } from "../core/staff/authService";
import { Brand } from "./Brand";
import { loginErrorText, notDoneTexts } from "./loginErrorText";
import { PinPad } from "./PinPad";
import { useReader } from "./readerHub";
import type { ScreenLog } from "./ScreenBoundary";

/** Employee number then PIN on the pad, or a badge tapped on the reader; `note` says why the lane started again, if it did. */
export function SignInScreen({ auth, title, log, note }: { auth: AuthService; title: string; log?: ScreenLog; note?: string | null }) {
  const [code, setCode] = useState("");
  const [pin, setPin] = useState("");
  const [step, setStep] = useState<"code" | "pin">("code");
  const [error, setError] = useState("");
  const [badge, setBadge] = useState("");

  // A sign-in the lane could not record (a full disk) signed nobody in: said here, and in the log.
  const attempt = async (by: SignInMethod, signIn: () => Promise<LoginResult>): Promise<LoginResult | null> => {
    try {
      return await signIn();
    } catch (e) {
      if (log) logNotSaved(log, by === "pin" ? `the sign-in of employee ${code}` : "the sign-in by badge", e);
      setError(notDoneTexts.signIn(errorText(e), by));
      return null;
    }
  };

  const onPad = (v: string) => {
    setError("");
    if (step === "code") setCode(v);
    else setPin(v);
  };
  const onEnter = async () => {
    if (step === "code") {
      if (code) setStep("pin");
      return;
    }
    const typed = pin;
    setPin("");
    const result = await attempt("pin", () => auth.loginWithPin(code, typed));
    if (!result || result.ok) return;
    setError(loginErrorText(result));
    if (result.reason === "unknown") {
      setStep("code");
      setCode("");
    }
  };
  const badgeSignIn = async (uid: string) => {
    const result = await attempt("badge", () => auth.loginWithBadge(uid));
    if (result && !result.ok) setError(loginErrorText(result));
  };
  // A badge tapped while nothing is focused arrives as a burst of keys, as a scan does.
  useReader({ scan: (uid) => void badgeSignIn(uid) });
  const onBadge = async () => {
    const text = badge;
    if (!text) return;
    setBadge("");
    await badgeSignIn(text);
  };

  return (
    <div className="navy-screen">
      <div className="card sign-in" role="dialog" aria-label="Sign in">
        <Brand sub={title} />
        <h2>Sign in</h2>
        {note && (
          <p className="notice-amber" role="status">
            {note}
          </p>
        )}
        <p className="prompt">{step === "code" ? "Enter your employee number, or tap your badge on the reader." : `Employee ${code}: enter your PIN`}</p>
        <div className="entry-display" aria-live="polite">
          {(step === "code" ? code : "•".repeat(pin.length)) || "\u00a0"}
        </div>
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <PinPad value={step === "code" ? code : pin} onChange={onPad} onEnter={() => void onEnter()} enterLabel={step === "code" ? "Next" : "Sign in"} />
        <label className="badge-field">
          Badge reader (NFC)
          <input
            type="text"
            autoComplete="off"
            placeholder="Tap badge…"
            value={badge}
            onChange={(e) => setBadge(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void onBadge();
            }}
          />
        </label>
        {step === "pin" && (
          <button
            type="button"
            className="wide"
            onClick={() => {
              setStep("code");
              setPin("");
              setError("");
            }}
          >
            Different employee
          </button>
        )}
      </div>
    </div>
  );
}
