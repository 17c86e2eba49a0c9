import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import type { ReceiptModel } from "../../core/sale/types";
import type { ShiftReport } from "../../core/till/shiftReport";
import { receiptDocument } from "../../documents/receiptDocument";
import { reportDocument } from "../../documents/reportDocument";

/** A4 documents the screens may print through the web view's print dialog. */
export interface DocumentPort {
  receipt(model: ReceiptModel): void;
  report(report: ShiftReport): void;
}

export function makeDocumentPort(profile: () => StoreProfile, market: { currency: string; locale: string }, printHtml: (html: string) => void): DocumentPort {
  return {
    receipt: (model) => printHtml(receiptDocument({ ...model, copy: true }, profile())),
    report: (report) => printHtml(reportDocument(report, profile(), market.currency, market.locale)),
  };
}
