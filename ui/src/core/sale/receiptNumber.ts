import { shownText } from "../config/shownText";

/**
 * Prefix, the business date without hyphens, the marker ("R" for refunds, which share the
 * counter) and the counter padded to six digits (longer ones kept whole). The number is printed,
 * shown and typed back into a search: a prefix of a lane made before prefixes were held to
 * printable characters goes into it as it is shown.
 */
export function receiptNumber(prefix: string, businessDate: string, seq: number, marker = ""): string {
  return `${shownText(prefix)}-${businessDate.replaceAll("-", "")}-${marker}${String(seq).padStart(6, "0")}`;
}
