import { errorText } from "../core/errorText";
import { logNotSaved } from "../core/notSaved";
import type { AuthService } from "../core/staff/authService";
import { notDoneTexts } from "./loginErrorText";
import type { ScreenLog } from "./ScreenBoundary";

/**
 * Logs the cashier out, and gives what the screen the press came from then says: nothing once done.
 * A log-out the lane could not record (a full disk) leaves the cashier signed in, as they were:
 * said there, and in the log.
 */
export async function logOut(auth: AuthService, log?: ScreenLog): Promise<string> {
  const employee = auth.current?.employee;
  if (!employee) return "";
  try {
    await auth.logout();
    return "";
  } catch (e) {
    if (log) logNotSaved(log, `the log-out of ${employee.displayName} (${employee.id})`, e);
    return notDoneTexts.logOut(errorText(e), employee.displayName);
  }
}
