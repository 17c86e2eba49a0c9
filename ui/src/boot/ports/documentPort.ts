import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import type { MarketProfile } from "../../core/pricing/market";
import type { ReceiptModel } from "../../core/sale/types";
import type { ShiftReport } from "../../core/till/shiftReport";
import { printHtml } from "../../documents/printHtml";
import { receiptDocument } from "../../documents/receiptDocument";
import { reportDocument } from "../../documents/reportDocument";
import { storePreviewModel } from "../../documents/storePreviewModel";

/** A4 copies of receipts and shift reports through the print dialog. */
export interface DocumentPort {
  receipt(model: ReceiptModel): void;
  report(report: ShiftReport): void;
}

export interface LaneDocuments extends DocumentPort {
  /** The refund receipt as printed, not marked as a copy. */
  refund(model: ReceiptModel): void;
  /** The sample receipt of the store details being edited. */
  preview(profile: StoreProfile): void;
}

export function makeLaneDocuments(d: { store(): StoreProfile; market: MarketProfile; terminalCode: string; now(): number }): LaneDocuments {
  return {
    receipt: (model) => printHtml(receiptDocument({ ...model, copy: true }, d.store())),
    report: (report) => printHtml(reportDocument(report, d.store(), d.market.currency, d.market.locale)),
    refund: (model) => printHtml(receiptDocument(model, d.store())),
    preview: (profile) =>
      printHtml(
        receiptDocument(
          storePreviewModel(profile, { terminalCode: d.terminalCode, timezone: d.market.timezone, currency: d.market.currency, locale: d.market.locale, now: d.now() }),
          profile,
        ),
      ),
  };
}
