import type { CodeEntry, CodeTable } from "../catalog/catalogTypes";
import { stripAimSymbology } from "../barcode/aim";
import { GS, parseGs1 } from "../barcode/gs1";
import { expandUpcE, isValidGtin, padGtin14 } from "../barcode/gtin";
import { SCAN_REASONS, type ItemIntent, type ScanEntry, type ScanIntent } from "./scanIntent";
import { matchVariableMeasure } from "./variableMeasure";

export type ScanSource = "scan" | "keypad";

export interface InterpretOptions {
  minorDigits: number;
  maxMultiplier?: number;
}

const QUANTITY_PREFIX = /^(\d{1,3})\s*[*xX]\s*(.+)$/;
const GTIN_LENGTHS = new Set([8, 12, 13, 14]);

/** The intent of a found code: weighed products go to the scale first. */
export function codeIntent(found: CodeEntry, code: string, entry: ScanEntry, multiplier: number): ScanIntent {
  if (found.isWeighed) return { kind: "needs_weight", productId: found.productId, code, entry, multiplier };
  return { kind: "item", productId: found.productId, code, entry, qtyMilli: found.packQtyMilli * multiplier };
}

function lookUp(code: string, codes: CodeTable, entry: ScanEntry, multiplier: number): ScanIntent {
  const found = codes.findByCode(code);
  return found ? codeIntent(found, code, entry, multiplier) : { kind: "unknown_code", code };
}

function gs1Intent(text: string, codes: CodeTable, minorDigits: number, multiplier: number): ScanIntent {
  const fields = parseGs1(text, minorDigits);
  if (!fields?.gtin) return { kind: "invalid_entry", reason: SCAN_REASONS.unreadableGs1 };
  const code = fields.gtin;
  const found = codes.findByCode(code);
  if (!found) return { kind: "unknown_code", code };
  const { netWeightG, priceMinor, expiry, batch } = fields;
  if (netWeightG === 0) return { kind: "invalid_entry", reason: SCAN_REASONS.quantityOutOfRange(0) };
  if (priceMinor === 0) return { kind: "invalid_entry", reason: SCAN_REASONS.priceOutOfRange };
  if (found.isWeighed && netWeightG === undefined && priceMinor === undefined) {
    return { kind: "needs_weight", productId: found.productId, code, entry: "scan", multiplier };
  }
  const intent: ItemIntent = {
    kind: "item",
    productId: found.productId,
    code,
    entry: "scan",
    qtyMilli: netWeightG ?? found.packQtyMilli * multiplier,
  };
  if (priceMinor !== undefined) intent.priceMinor = priceMinor;
  if (netWeightG !== undefined) intent.weightG = netWeightG;
  if (expiry !== undefined) intent.expiry = expiry;
  if (batch) intent.batch = batch;
  return intent;
}

function isGs1ElementString(text: string): boolean {
  return text.startsWith(GS) || (/^01\d{14}/.test(text) && text.length > 16);
}

/** What the lane should do with one scanned or typed text. Never throws. */
export function interpretInput(text: string, source: ScanSource, codes: CodeTable, options: InterpretOptions): ScanIntent {
  const maxMultiplier = options.maxMultiplier ?? 99;
  const bySource: ScanEntry = source === "scan" ? "scan" : "manual";
  let code = text.trim();
  let multiplier = 1;
  const prefix = QUANTITY_PREFIX.exec(code);
  if (prefix) {
    multiplier = Number(prefix[1]);
    if (multiplier < 1 || multiplier > maxMultiplier) {
      return { kind: "invalid_entry", reason: SCAN_REASONS.quantityOutOfRange(multiplier) };
    }
    code = (prefix[2] ?? "").trim();
  }
  code = stripAimSymbology(code).data;

  if (isGs1ElementString(code)) return gs1Intent(code, codes, options.minorDigits, multiplier);
  if (!/^\d+$/.test(code)) return lookUp(code, codes, bySource, multiplier);
  if (code.length <= 5) return lookUp(code, codes, "plu", multiplier);
  // Every UPC-E whose last digit is 5 to 9 is also a valid EAN-8: the EAN-8 is looked up first,
  // and the UPC-A it expands to when the catalogue has no such EAN-8.
  let upcAFallback: string | null = null;
  if (code.length === 8 && (code[0] === "0" || code[0] === "1")) {
    const upcA = expandUpcE(code);
    if (upcA && !isValidGtin(code)) code = upcA;
    else upcAFallback = upcA;
  }
  if (!GTIN_LENGTHS.has(code.length)) return lookUp(code, codes, bySource, multiplier);
  if (!isValidGtin(code)) return { kind: "bad_check_digit", code };
  const label = matchVariableMeasure(code, codes, options.minorDigits);
  if (label) {
    if (label.kind === "item" && multiplier !== 1) return { kind: "invalid_entry", reason: SCAN_REASONS.multipliedLabel };
    return label;
  }
  const key = padGtin14(code);
  if (upcAFallback && !codes.findByCode(key)) {
    const expanded = codes.findByCode(padGtin14(upcAFallback));
    if (expanded) return codeIntent(expanded, padGtin14(upcAFallback), bySource, multiplier);
  }
  return lookUp(key, codes, bySource, multiplier);
}
