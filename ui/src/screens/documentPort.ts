// The A4 documents' port for the app shell, declared beside it; the boot implements it.
import type { ReceiptModel } from "../core/sale/types";
import type { ShiftReport } from "../core/till/shiftReport";

/** A4 documents the screens may print through the web view's print dialog. */
export interface DocumentPort {
  receipt(model: ReceiptModel): void;
  report(report: ShiftReport): void;
}
