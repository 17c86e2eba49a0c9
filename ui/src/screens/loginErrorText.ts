import { withoutStatement } from "../core/db/batchGuard";
import type { LoginResult } from "../core/staff/authService";
import { DEMO_BADGE_TEXT } from "../core/staff/badgeApproval";
import { formatStoreTime } from "../core/time/storeTime";

/** What a cashier reads when a sign-in or unlock is refused. */
export function loginErrorText(result: Extract<LoginResult, { ok: false }>): string {
  switch (result.reason) {
    case "locked": {
      return `Account locked until ${formatStoreTime(result.lockedUntil ?? 0, "time")}. Ask a supervisor.`;
    }
    case "bad_credentials":
      return result.attemptsLeft === undefined ? "Wrong PIN." : `Wrong PIN. ${result.attemptsLeft} attempt(s) left before the account locks.`;
    case "inactive":
      return "This employee is not active.";
    case "demo_badge":
      return DEMO_BADGE_TEXT;
    default:
      return "Employee number or badge not recognised.";
  }
}

/**
 * What a cashier reads when the lane could not record a sign-in, an unlock or a switch of cashier
 * (a full disk): what was not done, and that nothing changed.
 */
export const notDoneTexts = {
  signIn: (cause: string, by: "pin" | "badge") =>
    `You were not signed in: ${withoutStatement(cause)}. Nothing changed: ${by === "pin" ? "enter your PIN" : "tap your badge"} to try again.`,
  unlock: (cause: string) => `The till was not unlocked: ${withoutStatement(cause)}. Nothing changed: the sale in progress is kept. Enter your PIN to try again.`,
  switchCashier: (cause: string, name: string) =>
    `The cashier was not switched: ${withoutStatement(cause)}. Nothing changed: ${name} is still signed in and the sale in progress is kept. Press Switch cashier to try again.`,
};
