/** What sale completion, refunds and each lane controller know of the store and the lane. */
export interface SaleContext {
  storeId: string;
  terminalId: string;
  terminalCode: string;
  receiptPrefix: string;
  fiscalDeviceId: string;
  /** Every sale of a training lane is marked as such. */
  training: boolean;
  storeName: string;
  storeAddress: string[];
  sellerTaxId: string;
  storePhone: string;
  footerLines: string[];
  taxRateId(taxClass: string, componentCode?: string | null): string;
  /** Only in a controller's copy: the till session it was made for. */
  tillSessionId?: string;
}

// The ids of the seeded Ghana tax rates.
const SEEDED_TAX_RATES: Record<string, string> = {
  "STD:VAT": "tr-gh26-vat",
  "STD:NHIL": "tr-gh26-nhil",
  "STD:GETFL": "tr-gh26-getfl",
  "ZERO:VAT": "tr-gh26-zero",
};

/**
 * The tax_rate id of a class and component; pairs outside the seed give "class:component", and a
 * class without components "class:none" (EXEMPT:none).
 */
export function taxRateId(taxClass: string, componentCode?: string | null): string {
  const pair = `${taxClass}:${componentCode ?? "none"}`;
  return Object.hasOwn(SEEDED_TAX_RATES, pair) ? SEEDED_TAX_RATES[pair]! : pair;
}
