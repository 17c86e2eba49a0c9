/** The till_session row, all columns; count_json as stored text. */
export interface TillSession {
  id: string;
  store_id: string;
  terminal_id: string;
  employee_id: string;
  business_date: string;
  status: "open" | "counting" | "closed";
  opening_float: number;
  expected_cash: number | null;
  counted_cash: number | null;
  count_json: string | null;
  z_report_no: number | null;
  opened_at: number;
  closed_at: number | null;
  closed_by: string | null;
  cash_variance: number | null;
  variance_approved_by: string | null;
  hlc: string;
}

export type CashMovementKind = "drop" | "pickup" | "paid_in" | "paid_out" | "no_sale";

/** The rows a shift report is computed from, as the report's reads return them. */
export interface ReportSaleRow {
  id: string;
  receipt_no: string | null;
  status: string;
  training_mode: number;
  subtotal: number;
  discount_total: number;
  total: number;
  rounding_adj: number;
  kind: string;
  adjustment_total: number | null;
}

export interface ReportLineRow {
  sale_id: string;
  qty_milli: number;
  weight_g: number | null;
  voided: number;
  parent_line_id: string | null;
  extended_amount: number;
  price_source: string;
  unit_price: number;
}

export interface ReportDiscountRow {
  sale_id: string;
  kind: string;
  amount: number;
}

export interface ReportPaymentRow {
  sale_id: string;
  tender: string;
  status: string;
  approved_amount: number;
}

export interface ReportTaxRow {
  sale_id: string;
  tax_rate_id: string;
  name: string | null;
  rate_ppm: number;
  taxable_amount: number;
  tax_amount: number;
}

export interface ReportMovementRow {
  kind: string;
  amount: number;
}

export interface ReportFiscalRow {
  sale_id: string;
  status: string;
}
