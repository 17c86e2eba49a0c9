export type PrintFailure = "paper_out" | "cover_open" | "error" | "offline" | "no_response" | "write_failed" | "no_printer";

export type PrintResult = { ok: true } | { ok: false; reason: PrintFailure };

export const PRINTER_ERROR_TEXTS: Record<PrintFailure, string> = {
  paper_out: "Printer out of paper",
  cover_open: "Printer cover open",
  offline: "Printer offline",
  no_response: "Printer not responding",
  write_failed: "Printer disconnected",
  error: "Printer error",
  no_printer: "No receipt printer",
};
