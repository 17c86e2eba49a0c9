import { hostIpc } from "./hostBridge";

export type LogLevel = "INFO" | "WARN" | "ERROR";

/** The lane's log: the host's log file inside the host, the console outside it. Never throws. */
export function logLine(level: LogLevel, message: string): void {
  const ipc = hostIpc();
  if (ipc) {
    ipc.invoke("log_line", { level, message }).catch(() => undefined);
    return;
  }
  const text = `[${level}] ${message}`;
  if (level === "ERROR") console.error(text);
  else console.log(text);
}
