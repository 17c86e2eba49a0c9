/** A = 0, Z = 25, AA = 26: the letters of a cell reference as a zero-based column. */
export function columnIndex(reference: string): number {
  let n = 0;
  for (const ch of reference.replace(/[0-9]/g, "")) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

/**
 * A number cell as the manager typed it: integers with every digit (a barcode stored as a number
 * stays exact), fractions rounded to 12 significant digits so binary residue disappears.
 */
export function numberCellText(valueText: string): string {
  const n = Number(valueText);
  if (!Number.isFinite(n)) return valueText;
  if (Number.isInteger(n)) return BigInt(n).toString();
  return String(Number(n.toPrecision(12)));
}
