/** Prefix, the business date without hyphens and the counter padded to six digits (longer ones kept whole). */
export function receiptNumber(prefix: string, businessDate: string, seq: number): string {
  return `${prefix}-${businessDate.replaceAll("-", "")}-${String(seq).padStart(6, "0")}`;
}
