// Texts and typed-value readers that every back-office panel shares.

export const backOfficeReasonTexts: Record<string, string> = {
  not_allowed: "You do not have permission for this.",
  name_required: "Enter a name.",
  sku_invalid: "SKU: 2–32 letters, digits, - _ .",
  price_invalid: "Enter a selling price.",
  cost_invalid: "Cost price must be a positive amount.",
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
  note_required: "Add a note (why the stock changed).",
  no_change: "Nothing to change.",
  waste_must_reduce_stock: "Waste must reduce stock.",
  duplicate_name: "A category with this name exists.",
  not_found: "Not found.",
  bad_credentials: "Code:PIN or badge not recognised.",
  no_backoffice_rights: "This person has no back-office rights.",
};

/** The text of a refused back-office result; unknown reasons are shown rather than hidden. */
export function backOfficeErrorText(result: { reason: string }): string {
  const known = backOfficeReasonTexts[result.reason];
  if (known !== undefined) return known;
  return result.reason.replace(/^barcode_(invalid|in_use): /, "").replaceAll("_", " ");
}

/**
 * Reads an unsigned decimal text in units of 1/scale without going through binary fractions,
 * rounding halves upward (so a negated value rounds its halves toward zero); NaN when unreadable.
 */
function scaled(digitsAndPoint: string, scale: 100 | 1000, negative = false): number {
  if (!/^(\d+\.?\d*|\.\d+)$/.test(digitsAndPoint)) return NaN;
  const [whole, fraction = ""] = digitsAndPoint.split(".");
  const places = scale === 100 ? 2 : 3;
  const rest = fraction.slice(places);
  const kept = Number(whole || "0") * scale + Number(fraction.slice(0, places).padEnd(places, "0"));
  const first = rest[0] ?? "0";
  const moreThanHalf = first > "5" || (first === "5" && /[1-9]/.test(rest.slice(1)));
  const magnitude = kept + ((negative ? moreThanHalf : first >= "5") ? 1 : 0);
  return negative && magnitude !== 0 ? -magnitude : magnitude;
}

/** A typed money amount to minor units. Signs, grouping and currency marks are dropped, so it is never negative. */
export function parsePriceInput(text: string): number {
  return scaled(text.replace(/[^0-9.]/g, ""), 100);
}

export function formatPriceInput(minor: number | null): string {
  return minor === null ? "" : (minor / 100).toFixed(2);
}

/** A typed quantity to milli-units: blanks around it allowed, a blank text is 0, anything else NaN. */
export function parseQuantityMilli(text: string): number {
  const t = text.trim();
  if (t === "") return 0;
  const m = /^(-?)(\d+\.?\d*|\.\d+)$/.exec(t);
  if (!m) return NaN;
  return scaled(m[2]!, 1000, m[1] === "-");
}

export function formatQuantityMilli(milli: number, unit: string): string {
  if (unit === "each") return String(milli / 1000);
  return `${(milli / 1000).toFixed(3)} ${unit}`;
}
