import { postJson, pageToken } from "./devHttp";
import { hostIpc } from "./hostBridge";

export type LogLevel = "INFO" | "WARN" | "ERROR";

/**
 * The lane's log: the host's log file, through the bridge inside the host or through the
 * development server outside it; the console too outside the host. Never throws.
 */
export function logLine(level: LogLevel, message: string): void {
  const ipc = hostIpc();
  if (ipc) {
    ipc.invoke("log_line", { level, message }).catch(() => undefined);
    return;
  }
  const token = typeof document === "undefined" ? "" : pageToken();
  if (token) postJson("", "/api/hal/log_line", token, { level, message }).catch(() => undefined);
  const text = `[${level}] ${message}`;
  if (level === "ERROR") console.error(text);
  else console.log(text);
}
