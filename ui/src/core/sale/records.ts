// The sale engine's records that the lane repository stores and recovery reads back.

/** One row of a table, keyed by its column names in the order they are written. */
export type RowRecord = Record<string, unknown>;

/** The stored form of a cart in progress, suspended or parked (version 1). */
export interface CartSnapshot {
  version: 1;
  id: string;
  lines: RowRecord[];
  memberId: string | null;
  coupons: string[];
  basketManual: RowRecord | null;
  suspendedAt: number;
  suspendedBy: string;
}

/** A request to a card terminal or mobile-money gateway, journalled before it is sent. */
export interface PaymentRequest {
  saleId: string;
  idempotencyKey: string;
  amountMinor: number;
  currency: string;
  tender: string;
  allowPartial: boolean;
  cashbackMinor?: number;
  wallet?: { msisdn: string; network: string };
  timeoutMs?: number;
}

export interface PaymentTransition {
  paymentId: string;
  from: string | null;
  to: string;
  payload?: RowRecord | null;
  at: number;
}

export interface SaleRow extends RowRecord {
  id: string;
  employee_id: string;
}

export interface SaleLineRow extends RowRecord {
  id: string;
  product_id: string;
  qty_milli: number;
  voided: number | boolean;
}

export interface PaymentRow extends RowRecord {
  id: string;
  tender: string;
  approved_amount: number;
  processor_ref?: string | null;
  entry_mode: string;
  verified_by?: string | null;
}

/** The rows of one completed sale, each keyed by its table's columns. */
export interface SaleRecords {
  sale: SaleRow;
  lines: SaleLineRow[];
  lineDiscounts: RowRecord[];
  taxes: RowRecord[];
  payments: PaymentRow[];
}

/** The payload submitted for stamping; `counter` is added when the fiscal counter is taken. */
export interface FiscalDocument {
  kind: "sale" | "refund";
  saleId: string;
  localReceiptNo: string;
  deviceId: string;
  issuedAt: number;
  currency: string;
  sellerTaxId: string;
  buyer?: unknown;
  lines: RowRecord[];
  taxSummary: RowRecord[];
  total: number;
  payments: { kind: string; amount: number }[];
  original?: { localReceiptNo: string; sdcId: string };
  counter?: number;
}

export interface FiscalStamp {
  authority: string;
  sdcId: string;
  signature: string;
  qrPayload: string;
  stampedAt: number;
}

export interface FiscalRecord {
  receipt: FiscalDocument & { counter: number };
  status: "pending" | "stamped" | "rejected";
  attempts: number;
  lastError?: string;
  stamp?: FiscalStamp;
}
