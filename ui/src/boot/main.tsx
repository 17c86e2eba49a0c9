import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { logLine } from "./logLine";

window.addEventListener("error", (e) => logLine("ERROR", `script: ${e.message} at ${e.filename}:${e.lineno}`));
window.addEventListener("unhandledrejection", (e) => {
  const reason: unknown = e.reason;
  const text = reason instanceof Error ? `${reason.message}\n${reason.stack ?? ""}` : String(reason);
  logLine("ERROR", `unhandled: ${text}`);
});

const root = document.getElementById("root");
if (root) createRoot(root).render(<StrictMode><App /></StrictMode>);
