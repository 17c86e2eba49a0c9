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
 * What a cashier reads when the lane could not record a sign-in, an unlock, a switch of cashier or a
 * log-out (a full disk): what was not done, and that nothing changed. A lock it could not record
 * locks all the same: a till left unattended must lock.
 */
export const notDoneTexts = {
  signIn: (cause: string, by: "pin" | "badge") =>
    `You were not signed in: ${withoutStatement(cause)}. Nothing changed: ${by === "pin" ? "enter your PIN" : "tap your badge"} to try again.`,
  unlock: (cause: string) => `The till was not unlocked: ${withoutStatement(cause)}. Nothing changed: the sale in progress is kept. Enter your PIN to try again.`,
  switchCashier: (cause: string, name: string) =>
    `The cashier was not switched: ${withoutStatement(cause)}. Nothing changed: ${name} is still signed in and the sale in progress is kept. Press Switch cashier to try again.`,
  logOut: (cause: string, name: string) =>
    `You were not logged out: ${withoutStatement(cause)}. Nothing changed: ${name} is still signed in. Press Log out to try again.`,
  lock: (cause: string) => `The lock of the till was not recorded: ${withoutStatement(cause)}. The till is locked all the same: enter your PIN to continue.`,
};
