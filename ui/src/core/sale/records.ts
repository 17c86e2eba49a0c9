// The sale engine's records that the lane repository stores and recovery reads back.

import type { PaymentRequest as SessionRequest, PaymentTransition as SessionTransition } from "./paymentTypes";
import type { FiscalDocument, FiscalStamp } from "./saleRecordTypes";

export type { CartSnapshot } from "./cartTypes";
export type {
  FiscalDocument,
  FiscalStamp,
  LineDiscountRow,
  PaymentRow,
  SaleLineRow,
  SaleRecords,
  SaleRow,
  SaleTaxRow,
} from "./saleRecordTypes";

/** One row of a table, keyed by its column names in the order they are written. */
export type RowRecord = Record<string, unknown>;

export interface FiscalRecord {
  receipt: FiscalDocument & { counter: number };
  status: "pending" | "stamped" | "rejected";
  attempts: number;
  lastError?: string;
  stamp?: FiscalStamp;
}

// The journal also takes entries written by hand (tests, recovery notes) that carry no payload
// or no payment id of their own: the row's key comes from the transition.
export type PaymentRequest = Omit<SessionRequest, "paymentId"> & { paymentId?: string };
export type PaymentTransition = Omit<SessionTransition, "payload"> & { payload?: Record<string, unknown> | null };
