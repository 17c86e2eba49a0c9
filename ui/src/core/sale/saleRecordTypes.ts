// The records a completed sale leaves behind: its rows, its fiscal document and its receipt.

export interface Buyer {
  taxId: string;
  name?: string;
}

export type SaleRow = {
  id: string;
  store_id: string;
  terminal_id: string;
  till_session_id: string;
  employee_id: string;
  receipt_no: string;
  business_date: string;
  kind: "sale";
  status: "completed";
  training_mode: 0 | 1;
  loyalty_member_id: string | null;
  original_sale_id: null;
  subtotal: number;
  discount_total: number;
  tax_total: number;
  rounding_adj: number;
  total: number;
  tendered_total: number;
  change_given: number;
  started_at: number;
  completed_at: number;
};

export type SaleLineRow = {
  id: string;
  sale_id: string;
  line_no: number;
  product_id: string;
  parent_line_id: string | null;
  scanned_code: string | null;
  entry_method: string;
  description: string;
  qty_milli: number;
  weight_g: number | null;
  tare_g: null;
  unit_price: number;
  price_source: string;
  original_unit_price: number | null;
  override_by: string | null;
  tax_class_id: string;
  extended_amount: number;
  discount_amount: number;
  tax_amount: number;
  net_amount: number;
  age_verified_by: string | null;
  age_check_method: string | null;
  voided: 0 | 1;
  voided_at: number | null;
  voided_by: string | null;
  void_approved_by: string | null;
  created_at: number;
};

export type LineDiscountRow = {
  id: string;
  sale_line_id: string;
  promotion_id: string | null;
  coupon_code: null;
  kind: "promotion" | "manual_amt";
  amount: number;
  label: string;
  approved_by: null;
};

export type SaleTaxRow = {
  sale_id: string;
  tax_rate_id: string;
  rate_ppm: number;
  taxable_amount: number;
  tax_amount: number;
};

export type PaymentRow = {
  id: string;
  sale_id: string;
  seq: number;
  tender: string;
  status: string;
  requested_amount: number;
  approved_amount: number;
  idempotency_key: string;
  processor_ref: string | null;
  auth_code: string | null;
  card_brand: null;
  pan_last4: string | null;
  emv_aid: null;
  stand_in: 0;
  receipt_lines: string;
  entry_mode: string;
  verified_by: string | null;
  created_at: number;
  updated_at: number;
};

export interface SaleRecords {
  sale: SaleRow;
  lines: SaleLineRow[];
  lineDiscounts: LineDiscountRow[];
  taxes: SaleTaxRow[];
  payments: PaymentRow[];
}

export interface FiscalLineTax {
  code: string;
  ratePpm: number;
  amount: number;
}

export interface FiscalDocument {
  kind: "sale" | "refund";
  saleId: string;
  localReceiptNo: string;
  deviceId: string;
  issuedAt: number;
  currency: string;
  sellerTaxId: string;
  buyer?: Buyer;
  lines: Array<{ description: string; qtyMilli: number; unitPrice: number; gross: number; discount: number; taxClass: string; taxes: FiscalLineTax[] }>;
  taxSummary: Array<{ code: string; ratePpm: number; taxable: number; amount: number }>;
  total: number;
  payments: Array<{ kind: string; amount: number }>;
  original?: { localReceiptNo: string; sdcId: string };
  /** Added by the stamping queue. */
  counter?: number;
}

export interface FiscalStamp {
  authority: string;
  sdcId: string;
  signature: string;
  qrPayload: string;
  stampedAt: number;
}

export type ReceiptFiscalBlock =
  | { authority: string; sdcId: string; signature: string; qrPayload: string; stampedAt: number; counter: number | null; deviceId: string; pending: false }
  | { authority: string; counter: number | null; deviceId: string; pending: true };

export interface ReceiptLine {
  description: string;
  qtyMilli: number;
  sellUnit: string;
  unitPrice: number;
  amount: number;
  discounts: Array<{ label: string; amount: number }>;
  taxCode?: string;
  /** Voided lines are left out of sales; a layout skips any flagged line. */
  voided?: boolean;
}

export interface ReceiptTax {
  code: string;
  name: string;
  ratePpm: number;
  taxable: number;
  amount: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  panLast4?: string;
  authCode?: string;
  emvLines?: string[];
}

export interface ReceiptModel {
  store: { name: string; addressLines: string[]; taxId?: string; phone?: string };
  receiptNo: string;
  terminalCode: string;
  cashierName: string;
  completedAt: number;
  timezone: string;
  currency: string;
  locale: string;
  kind: "sale" | "return";
  lines: ReceiptLine[];
  subtotal: number;
  discountTotal: number;
  taxes: ReceiptTax[];
  taxInclusive: boolean;
  roundingAdj: number;
  total: number;
  payments: ReceiptPayment[];
  change: number;
  savingsTotal: number;
  footerLines: string[];
  digitalReceiptUrl?: string;
  training: boolean;
  buyer?: Buyer;
  fiscal?: ReceiptFiscalBlock;
  /** Set by the documents port when the receipt is printed as an A4 copy. */
  copy?: boolean;
  loyalty?: { memberMasked: string; pointsEarned: number; pointsBalance?: number };
}
