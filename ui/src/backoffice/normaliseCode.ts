import { isValidGtin, padGtin14 } from "../core/barcode/gtin";
import type { ProductCode } from "./backOfficeTypes";

const GTIN_KIND: Record<number, ProductCode["kind"]> = { 8: "ean8", 12: "upc_a", 13: "ean13", 14: "gtin14" };

/** A code as typed, in the form it is stored and looked up: GTINs padded to 14 digits, internal codes upper-cased. */
export function normaliseCode(text: string): ProductCode | { error: string } {
  const t = text.trim();
  if (t === "") return { error: "empty" };
  if (/^\d{4,5}$/.test(t)) return { code: t, kind: "plu" };
  const gtinKind = /^\d+$/.test(t) ? GTIN_KIND[t.length] : undefined;
  if (gtinKind) return isValidGtin(t) ? { code: padGtin14(t), kind: gtinKind } : { error: `${t}: check digit is wrong` };
  if (/^[A-Za-z0-9-]{3,20}$/.test(t)) return { code: t.toUpperCase(), kind: "internal" };
  return { error: `${t}: not a barcode, PLU or internal code` };
}
