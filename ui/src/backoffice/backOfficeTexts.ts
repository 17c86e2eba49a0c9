// Texts and typed-value forms that every back-office panel shares.
import { withoutStatement } from "../core/db/batchGuard";
import { MONEY_LIMIT_MINOR, STOCK_LIMIT_MILLI } from "../core/pricing/amountLimits";
import { countRule, moneyRule, type FieldRule } from "../core/pricing/typedAmounts";
import { moneyFormatter } from "../devices/moneyFormatter";
import { DEMO_BADGE_TEXT } from "../core/staff/badgeApproval";
import type { ReadTexts } from "../core/staff/readTexts";
import { CHANGED_SINCE_OPENED, type SellUnit } from "./backOfficeTypes";

const { fmt: cedis } = moneyFormatter("GHS", "en-GH");
/** The largest price or cost, as the back office writes money. */
export const MONEY_LIMIT_TEXT = cedis(MONEY_LIMIT_MINOR);
export const PRICE_RULE = moneyRule("a selling price", MONEY_LIMIT_MINOR, cedis);
export const COST_RULE = moneyRule("a cost price", MONEY_LIMIT_MINOR, cedis);
export const STOCK_QUANTITY_RULE = countRule("a quantity", STOCK_LIMIT_MILLI, 3);

/** A selling or cost price as typed. */
export const PRICE: FieldRule = { money: true, limit: MONEY_LIMIT_MINOR };

/** How a stock count or write-off is typed for a product: its rule, what it says when it refuses, and milli-units per unit read. */
export interface StockQuantity {
  rule: FieldRule;
  text: string;
  milliPerUnit: number;
}
// A count may be below zero. Bars of soap are counted whole; kilograms and litres to the gram and millilitre.
const PIECES: StockQuantity = {
  rule: { limit: STOCK_LIMIT_MILLI / 1000, signed: true },
  text: countRule("a quantity", STOCK_LIMIT_MILLI / 1000),
  milliPerUnit: 1000,
};
const MEASURED: StockQuantity = { rule: { limit: STOCK_LIMIT_MILLI, places: 3, signed: true }, text: STOCK_QUANTITY_RULE, milliPerUnit: 1 };
export const stockQuantity = (unit: SellUnit): StockQuantity => (unit === "each" ? PIECES : MEASURED);

export const backOfficeReasonTexts: Record<string, string> = {
  not_allowed: "You do not have permission for this.",
  name_required: "Enter a name.",
  sku_invalid: "SKU: 2–32 letters, digits, - _ .",
  receipt_name_too_long: "Receipt name: up to 24 characters.",
  price_invalid: "Enter a selling price.",
  cost_invalid: "Cost price must be a positive amount.",
  price_too_large: PRICE_RULE,
  cost_too_large: COST_RULE,
  quantity_too_large: STOCK_QUANTITY_RULE,
  department_required: "Choose a category.",
  tax_class_required: "Choose a tax class.",
  sku_in_use: "Another product has this SKU.",
  code_invalid: "Employee number: 2–6 digits.",
  code_in_use: "Employee number already used.",
  role_invalid: "Choose a role.",
  pin_required: "Set a PIN for the new employee.",
  last_admin: "There must always be at least one active admin.",
  cannot_change_own_role: "You cannot change your own role.",
  cannot_deactivate_self: "You cannot deactivate yourself.",
  badge_in_use: "That badge belongs to someone else.",
  badge_is_product_code: "That badge is a product's barcode: use another badge.",
  barcode_is_badge: "A staff badge is in Barcodes: a badge is never a product code. Take it out, then Save.",
  note_required: "Add a note (why the stock changed).",
  no_change: "Nothing to change.",
  waste_must_reduce_stock: "Waste must reduce stock.",
  duplicate_name: "A category with this name exists.",
  not_found: "Not found.",
  [CHANGED_SINCE_OPENED]: "Not saved: it was changed elsewhere since you opened it (by an import or on another page). Open it again from the list to see that change, then make your edit again.",
  bad_credentials: "Code:PIN or badge not recognised.",
  no_backoffice_rights: "This person has no back-office rights.",
  demo_badge: DEMO_BADGE_TEXT,
};

/** An import row whose barcodes hold a staff badge's UID, which the row leaves unsaid. */
export const BADGE_IN_IMPORT_ROW = "Barcodes hold a staff badge: a badge is never a product code";

/**
 * A reader's burst outside the fields made for codes: nothing of it was entered, and the field keeps
 * what it held. A scan says its code, to be checked against the label; a badge's is a credential.
 */
export const readInBackOffice = (data: string): ReadTexts => ({
  badge: "A badge was read: nothing was entered.",
  scan: `A scan was read (${data}): nothing was entered.`,
});

/** A badge read at the sign-in that signed nobody in: said as a badge, so what was typed meanwhile, which stays, is not taken for it. */
export const badgeSignInRefusedText = (reason: string): string => `A badge was read: ${backOfficeReasonTexts[reason] ?? reason}`;

/** A write the host refused or could not make: its own words, after what did not happen. */
export const notSavedText = (cause: string) => `Not saved: ${withoutStatement(cause)}`;

/** The text of a refused back-office result; unknown reasons are shown rather than hidden. */
export function backOfficeErrorText(result: { reason: string }): string {
  const known = backOfficeReasonTexts[result.reason];
  if (known !== undefined) return known;
  return result.reason.replace(/^barcode_(invalid|in_use): /, "").replaceAll("_", " ");
}

export function formatPriceInput(minor: number | null): string {
  return minor === null ? "" : (minor / 100).toFixed(2);
}

export function formatQuantityMilli(milli: number, unit: string): string {
  if (unit === "each") return String(milli / 1000);
  return `${(milli / 1000).toFixed(3)} ${unit}`;
}
