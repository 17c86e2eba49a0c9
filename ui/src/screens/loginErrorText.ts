import type { LoginResult } from "../core/staff/authService";

/** What a cashier reads when a sign-in or unlock is refused. */
export function loginErrorText(result: Extract<LoginResult, { ok: false }>): string {
  switch (result.reason) {
    case "locked": {
      const until = new Date(result.lockedUntil ?? 0).toLocaleTimeString("en-GB", { hour: "2-digit", minute: "2-digit", hour12: false });
      return `Account locked until ${until}. Ask a supervisor.`;
    }
    case "bad_credentials":
      return result.attemptsLeft === undefined ? "Wrong PIN." : `Wrong PIN. ${result.attemptsLeft} attempt(s) left before the account locks.`;
    case "inactive":
      return "This employee is not active.";
    default:
      return "Employee number or badge not recognised.";
  }
}
