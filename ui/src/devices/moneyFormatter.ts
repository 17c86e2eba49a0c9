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
    fmt: (minor) => format.format(minor / scale).replace(/[\u00a0\u202f]/g, " "),
  };
}
