import type { ReceiptModel } from "../../core/sale/types";

/** A one-item cash sale of 45.00 in Accra; tests change what they look at. */
export function sampleReceipt(overrides: Partial<ReceiptModel> = {}): ReceiptModel {
  return {
    store: { name: "Kwame Fresh Market", addressLines: ["12 Oxford St", "Accra"] },
    receiptNo: "T01-20260131-000042",
    terminalCode: "T01",
    cashierName: "Ama",
    completedAt: Date.UTC(2026, 0, 31, 8, 5, 9),
    timezone: "Africa/Accra",
    currency: "GHS",
    locale: "en-GH",
    kind: "sale",
    lines: [{ description: "Milo 400g", qtyMilli: 1000, sellUnit: "each", unitPrice: 4500, amount: 4500, discounts: [], taxCode: "A" }],
    subtotal: 4500,
    discountTotal: 0,
    taxes: [],
    taxInclusive: true,
    roundingAdj: 0,
    total: 4500,
    payments: [{ label: "Cash", amount: 5000 }],
    change: 500,
    savingsTotal: 0,
    footerLines: ["Thank you for shopping with us!"],
    training: false,
    ...overrides,
  };
}
