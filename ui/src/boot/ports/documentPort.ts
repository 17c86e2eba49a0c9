import type { StoreProfile } from "../../backoffice/storeProfileTypes";
import { receiptDocument } from "../../documents/receiptDocument";
import { reportDocument } from "../../documents/reportDocument";
import type { DocumentPort } from "../../screens/documentPort";

/** A4 documents with the store's details as they now stand: `catchUp` reads them again first where another page saved them. */
export function makeDocumentPort(
  profile: () => StoreProfile,
  market: { currency: string; locale: string },
  printHtml: (html: string) => void,
  catchUp: () => Promise<unknown>,
): DocumentPort {
  const printed = (html: () => string) => void catchUp().then(() => printHtml(html()));
  return {
    receipt: (model) => printed(() => receiptDocument({ ...model, copy: true }, profile())),
    report: (report) => printed(() => reportDocument(report, profile(), market.currency, market.locale)),
  };
}
