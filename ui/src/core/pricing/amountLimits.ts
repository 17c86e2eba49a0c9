// The most that a person may type as money or as a count. Each is far above what one supermarket
// lane handles by hand, so it never stands in a cashier's way, and far below 2^53, so a scanned
// code or a badge that lands in a field is refused instead of becoming money on record.

/** GH₵1,000,000.00: a price, a cost, a cash movement, a deduction. */
export const MONEY_LIMIT_MINOR = 100_000_000;

/** Pieces of one note or coin in a drawer count. */
export const PIECES_LIMIT = 9_999;

/** Units of one line typed at the lane. */
export const LINE_QUANTITY_LIMIT = 9_999;

/** 100,000 units (or kg, or litres) in one stock count or write-off, in milli-units. */
export const STOCK_LIMIT_MILLI = 100_000_000;

/** A whole number from 0 to `limit`. */
export const withinLimit = (value: unknown, limit: number): value is number =>
  Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= limit;
