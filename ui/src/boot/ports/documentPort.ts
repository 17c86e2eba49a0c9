import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import { receiptDocument } from "../../documents/receiptDocument";
import { reportDocument } from "../../documents/reportDocument";
import type { DocumentPort } from "../../screens/documentPort";

export function makeDocumentPort(profile: () => StoreProfile, market: { currency: string; locale: string }, printHtml: (html: string) => void): DocumentPort {
  return {
    receipt: (model) => printHtml(receiptDocument({ ...model, copy: true }, profile())),
    report: (report) => printHtml(reportDocument(report, profile(), market.currency, market.locale)),
  };
}
