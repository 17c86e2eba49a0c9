export interface MoneyFormatter {
  /** The money text of an amount in minor units, such as GH₵1,234.50. */
  fmt(minor: number): string;
  /** Decimals the currency uses. */
  digits: number;
}

export function moneyFormatter(currency: string, locale: string): MoneyFormatter {
  const format = new Intl.NumberFormat(locale, { style: "currency", currency, currencyDisplay: "narrowSymbol" });
  const digits = format.resolvedOptions().maximumFractionDigits ?? 2;
  const scale = 10 ** digits;
  return {
    digits,
    // + 0 turns −0 (a zero amount negated for a return) into 0, which prints without a minus sign.
    fmt: (minor) => format.format(minor / scale + 0).replace(/[\u00a0\u202f]/g, " "),
  };
}
