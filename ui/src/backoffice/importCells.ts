/** How the import reads headers and cells typed by people in spreadsheets. */
import { MONEY_LIMIT_MINOR } from "../core/pricing/amountLimits";
import { readMoneyText, type TypedRead } from "../core/pricing/typedAmounts";

export type ImportColumn =
  | "sku"
  | "name"
  | "barcodes"
  | "category"
  | "tax"
  | "unit"
  | "price"
  | "cost"
  | "stock"
  | "age"
  | "receipt"
  | "returnable"
  | "active";

/** Header texts per column after `normaliseHeader`; `prefix` columns match a header that begins with one. */
export const importColumnPatterns: Record<ImportColumn, { headers: string[]; prefix?: true }> = {
  sku: { headers: ["sku", "item code", "code", "stock code"] },
  name: { headers: ["product name", "name", "item", "description", "product"] },
  barcodes: { headers: ["barcode", "barcodes", "barcode(s)", "ean", "upc", "plu"] },
  category: { headers: ["category", "department", "dept"] },
  tax: { headers: ["tax", "tax class", "vat"] },
  unit: { headers: ["sold by", "unit", "sell unit", "uom"] },
  price: { headers: ["selling price", "price", "retail price", "sale price"], prefix: true },
  cost: { headers: ["cost price", "cost", "buying price"], prefix: true },
  stock: { headers: ["stock on hand", "stock", "quantity", "qty", "on hand"] },
  age: { headers: ["minimum age", "min age", "age"] },
  receipt: { headers: ["receipt name", "short name"] },
  returnable: { headers: ["returnable"] },
  active: { headers: ["active", "on sale"] },
};

export function normaliseHeader(text: string): string {
  let t = text.toLowerCase();
  for (const part of ["*", "(gh₵)", "(ghs)", "(ghc)", "gh₵", "ghs"]) t = t.split(part).join("");
  return t.replace(/\s+/g, " ").trim();
}

/** The column index of each key found in the header row (the first matching column wins). */
export function importColumns(header: string[]): Partial<Record<ImportColumn, number>> {
  const normalised = header.map(normaliseHeader);
  const found: Partial<Record<ImportColumn, number>> = {};
  for (const [key, pattern] of Object.entries(importColumnPatterns) as [ImportColumn, (typeof importColumnPatterns)[ImportColumn]][]) {
    const index = normalised.findIndex((h) =>
      pattern.headers.some((p) => (pattern.prefix ? h.startsWith(p) : h === p)),
    );
    if (index >= 0) found[key] = index;
  }
  return found;
}

export function parseYesNo<F>(text: string, fallback: F): boolean | F | null {
  if (text === "") return fallback;
  const t = text.trim().toLowerCase();
  if (["y", "yes", "true", "1"].includes(t)) return true;
  if (["n", "no", "false", "0"].includes(t)) return false;
  return null;
}

// One comma with one or two digits after it, and no point: a decimal comma, as spreadsheets
// written with a comma-decimal locale save prices ("12,50", "12,5"). Three digits after a comma
// are a thousands group ("1,234"), for the money reader to judge.
const DECIMAL_COMMA = /^([^,.]*\d),(\d{1,2})$/;

/**
 * A price or cost cell, read as the product form reads a typed price, and with a decimal comma:
 * blanks, a leading GH₵ or ₵ and thousands commas are allowed, at most two decimals, up to the
 * back office's limit. Null when the cell holds no digit (a cost so written is cleared).
 */
export function readMoneyCell(text: string): TypedRead | null {
  return /\d/.test(text) ? readMoneyText(text.trim().replace(DECIMAL_COMMA, "$1.$2"), MONEY_LIMIT_MINOR) : null;
}

const TAX_PREFIXES: [string[], string][] = [
  [["standard", "std", "15", "vat", "standard rated"], "tc-std"],
  [["zero"], "tc-zero"],
  [["exempt"], "tc-exempt"],
];

/** The tax class a tax cell names, or undefined when it names none. */
export function taxClassOf(text: string): string | undefined {
  const t = text.toLowerCase();
  return TAX_PREFIXES.find(([prefixes]) => prefixes.some((p) => t.startsWith(p)))?.[1];
}

const UNIT_WORDS: [RegExp, "each" | "kg" | "l"][] = [
  [/^(each|ea|unit|pc|pcs|piece)$/, "each"],
  [/^(kg|kilo|kilogram)s?$/, "kg"],
  [/^(l|litre|liter|ltr)s?$/, "l"],
];

/** The sell unit a "Sold by" cell names, or undefined when it names none. */
export function sellUnitOf(text: string): "each" | "kg" | "l" | undefined {
  const t = text.toLowerCase();
  return UNIT_WORDS.find(([pattern]) => pattern.test(t))?.[1];
}
