export type ScanEntry = "scan" | "manual" | "plu";

export interface ItemIntent {
  kind: "item";
  productId: string;
  code: string;
  entry: ScanEntry;
  qtyMilli: number;
  /** Price printed on the label for the whole item. */
  priceMinor?: number;
  weightG?: number;
  expiry?: string;
  batch?: string;
}

export interface NeedsWeightIntent {
  kind: "needs_weight";
  productId: string;
  code: string;
  entry: ScanEntry;
  multiplier: number;
}

export type ScanIntent =
  | ItemIntent
  | NeedsWeightIntent
  | { kind: "unknown_code"; code: string }
  | { kind: "bad_check_digit"; code: string }
  | { kind: "invalid_entry"; reason: string };

/** Texts shown to the cashier as they are. */
export const SCAN_REASONS = {
  quantityOutOfRange: (n: number) => `quantity ${n} out of range`,
  unreadableGs1: "unreadable GS1 code",
  multipliedLabel: "cannot multiply a weighed label",
  priceOutOfRange: "price out of range",
} as const;
