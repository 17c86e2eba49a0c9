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
