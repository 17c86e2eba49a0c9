import type { StoreProfile } from "../backoffice/storeProfileTypes";
import type { ReceiptModel } from "../core/sale/types";

export interface PreviewLane {
  terminalCode: string;
  timezone: string;
  currency: string;
  locale: string;
  now: number;
}

/** The sample receipt of the store details panel: one item of GH₵95.00 paid with GH₵100.00 cash. */
export function storePreviewModel(profile: StoreProfile, lane: PreviewLane): ReceiptModel {
  return {
    store: { name: profile.name, addressLines: profile.addressLines, taxId: profile.taxId, phone: profile.phone },
    kind: "sale",
    receiptNo: "PREVIEW-000001",
    terminalCode: lane.terminalCode,
    cashierName: "Preview",
    completedAt: lane.now,
    timezone: lane.timezone,
    currency: lane.currency,
    locale: lane.locale,
    lines: [{ description: "Jasmine Rice 5kg", qtyMilli: 1000, sellUnit: "each", unitPrice: 9500, amount: 9500, discounts: [] }],
    subtotal: 9500,
    discountTotal: 0,
    taxes: [],
    taxInclusive: true,
    roundingAdj: 0,
    total: 9500,
    payments: [{ label: "Cash", amount: 10000 }],
    change: 500,
    savingsTotal: 0,
    footerLines: profile.footer ? [profile.footer] : [],
    training: false,
  };
}
