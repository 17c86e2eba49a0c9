// The words for a tender wherever the lane speaks of one: its label, its word inside a sentence,
// and who answers for it. One table, so a receipt, a refund, a parked payment and a restored sale
// name the same tender the same way.

const LABELS: Readonly<Record<string, string>> = {
  cash: "Cash",
  mobile_money: "Mobile Money",
  card: "Card",
  contactless: "Contactless",
  store_credit: "Store credit",
  voucher: "Voucher",
  gift_card: "Gift card",
};

/** Where a list or a line is short of room. */
const SHORT: Readonly<Record<string, string>> = { mobile_money: "MoMo" };

/** A tender as a heading, a label or a receipt line shows it: "Mobile Money", "Card". */
export const tenderLabel = (kind: string): string => (Object.hasOwn(LABELS, kind) ? LABELS[kind]! : kind);

/** A tender in a list's column: "MoMo", "Card". */
export const tenderShort = (kind: string): string => (Object.hasOwn(SHORT, kind) ? SHORT[kind]! : tenderLabel(kind));

/** A tender inside a sentence: "GH₵20.00 MoMo taken", "Parked card payment". */
export const tenderWord = (kind: string): string => {
  if (Object.hasOwn(SHORT, kind)) return SHORT[kind]!;
  return Object.hasOwn(LABELS, kind) ? LABELS[kind]!.toLowerCase() : kind.replaceAll("_", " ");
};

/** Who pays a tender back and answers for it: a card terminal, or, for mobile money, its provider; and whose records show what it did. */
export function payer(kind: string) {
  return kind === "mobile_money"
    ? { label: tenderLabel(kind), name: "provider", it: "its provider", its: "its provider's", records: "the provider's" }
    : { label: tenderLabel(kind), name: "terminal", it: "the terminal", its: "the terminal's", records: "the terminal's" };
}

/** Who answered for a refund of these tenders, as "the …" completes it: "terminal", "provider", or both. */
export const payersOf = (kinds: readonly string[]): string => [...new Set(kinds.map((k) => payer(k).name))].join(" and the ") || "terminal";
