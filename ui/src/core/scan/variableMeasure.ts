import type { CodeTable, VariableMeasureRule } from "../catalog/catalogTypes";
import { scaleByPowerOfTen } from "../pricing/money";
import { SCAN_REASONS, type ScanIntent } from "./scanIntent";

function chooseRule(code: string, rules: readonly VariableMeasureRule[]): VariableMeasureRule | null {
  let best: VariableMeasureRule | null = null;
  for (const rule of rules) {
    if (rule.totalLength !== code.length || !code.startsWith(rule.prefix)) continue;
    if (!best || rule.priority > best.priority || (rule.priority === best.priority && rule.prefix.length > best.prefix.length)) {
      best = rule;
    }
  }
  return best;
}

/**
 * The intent of an in-store label (a weight, price or count inside the code), or null when
 * no rule applies. A label always sells as an item, whatever the product's weighed flag.
 */
export function matchVariableMeasure(code: string, codes: CodeTable, minorDigits: number): ScanIntent | null {
  const rule = chooseRule(code, codes.variableRules());
  if (!rule) return null;
  const item = code.slice(rule.itemStart, rule.itemStart + rule.itemLen).replace(/^0+(?=.)/, "");
  const value = Number(code.slice(rule.valueStart, rule.valueStart + rule.valueLen));
  const found = codes.findByCode(item);
  if (!found) return { kind: "unknown_code", code };
  const base = { kind: "item", productId: found.productId, code, entry: "scan" } as const;
  // Nothing weighed or counted is zero, and no amount beyond 2^53 is held exactly: both are misreads.
  const quantity = (qtyMilli: number, extra = {}): ScanIntent =>
    qtyMilli > 0 && Number.isSafeInteger(qtyMilli)
      ? { ...base, qtyMilli, ...extra }
      : { kind: "invalid_entry", reason: SCAN_REASONS.quantityOutOfRange(value) };
  switch (rule.valueKind) {
    case "price": {
      const priceMinor = scaleByPowerOfTen(value, minorDigits - rule.valueDecimals);
      // A label of 0.00 is a misprint or a misread, as a weight of 0 is, not a free item.
      if (!Number.isSafeInteger(priceMinor) || priceMinor <= 0) return { kind: "invalid_entry", reason: SCAN_REASONS.priceOutOfRange };
      return { ...base, qtyMilli: 1000, priceMinor };
    }
    case "weight_g": {
      const grams = scaleByPowerOfTen(value, 3 - rule.valueDecimals);
      return quantity(grams, { weightG: grams });
    }
    case "count":
      return quantity(value * 1000);
    default:
      return null;
  }
}
