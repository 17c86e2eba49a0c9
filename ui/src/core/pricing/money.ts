/** How a quotient is rounded; every mode works on the magnitude and puts the sign back. */
export type RoundingMode = "down" | "up" | "half_up" | "half_even";

/** Denominator of every rate. */
export const PPM = 1_000_000;

export function divRound(a: number, b: number, mode: RoundingMode = "half_up"): number {
  if (b === 0) throw new Error("division by zero");
  const sign = Math.sign(a) * Math.sign(b);
  const A = Math.abs(a);
  const B = Math.abs(b);
  const q = Math.floor(A / B);
  const r = A - q * B;
  let value = q;
  if (mode === "up") {
    if (r > 0) value = q + 1;
  } else if (mode === "half_up") {
    if (2 * r >= B) value = q + 1;
  } else if (mode === "half_even") {
    if (2 * r > B || (2 * r === B && q % 2 === 1)) value = q + 1;
  }
  // `+ 0` turns a negative zero into a plain 0.
  return sign * value + 0;
}

/** That rate of the amount. */
export function applyPpm(amount: number, ppm: number, mode: RoundingMode = "half_up"): number {
  return divRound(amount * ppm, PPM, mode);
}

/** The amount of a line of qtyMilli milli-units at unitPrice per unit. */
export function extendQty(qtyMilli: number, unitPrice: number, mode: RoundingMode = "half_up"): number {
  return divRound(qtyMilli * unitPrice, 1000, mode);
}

/**
 * Splits total over the weights so the parts add up to it exactly. The order of the
 * leftover units follows the double-precision fractions, which stored allocations rely on.
 */
export function allocateLargestRemainder(total: number, weights: readonly number[]): number[] {
  if (weights.length === 0) return [];
  const clamped = weights.map((w) => Math.max(0, w));
  const W = clamped.reduce((sum, w) => sum + w, 0);
  if (W === 0) return weights.map((_, i) => (i === 0 ? total : 0));
  const s = total < 0 ? -1 : 1;
  const T = Math.abs(total);
  const shares = clamped.map((w) => (T * w) / W);
  const parts = shares.map((share) => Math.floor(share));
  let leftover = T - parts.reduce((sum, p) => sum + p, 0);
  const order = shares
    .map((share, i) => ({ i, frac: share - Math.floor(share) }))
    .sort((x, y) => y.frac - x.frac || x.i - y.i);
  for (const { i } of order) {
    if (leftover <= 0) break;
    parts[i] = (parts[i] ?? 0) + 1;
    leftover -= 1;
  }
  return parts.map((p) => s * p + 0);
}

/** The amount rounded to a multiple of the smallest cash unit. */
export function roundCash(amount: number, unit: number, mode: RoundingMode = "half_up"): number {
  if (unit <= 1) return amount;
  return divRound(amount, unit, mode) * unit + 0;
}

/** value × 10^exponent as a whole number, rounded half up when the exponent is negative. */
export function scaleByPowerOfTen(value: number, exponent: number): number {
  return exponent >= 0 ? value * 10 ** exponent : divRound(value, 10 ** -exponent, "half_up");
}
