/**
 * Prefix, the business date without hyphens, the marker ("R" for refunds, which share the
 * counter) and the counter padded to six digits (longer ones kept whole).
 */
export function receiptNumber(prefix: string, businessDate: string, seq: number, marker = ""): string {
  return `${prefix}-${businessDate.replaceAll("-", "")}-${marker}${String(seq).padStart(6, "0")}`;
}
