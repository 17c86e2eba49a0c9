import type { MarketProfile } from "../pricing/market";
import type { Cart } from "./cart";
import type { PaymentRequest, PaymentState, SessionResult, Wallet } from "./paymentTypes";

export interface TenderLine {
  id: string;
  kind: string;
  /** What counts as paid; 0 unless captured or partial. */
  amount: number;
  requested: number;
  /** Cash handed over. */
  tendered?: number;
  /** Cash given back. */
  change?: number;
  status: PaymentState;
  reference?: string;
  idempotencyKey: string;
  entryMode?: "external_manual";
  verifiedBy?: string;
  receiptLines?: string[];
  panLast4?: string;
  authCode?: string;
  seq: number;
}

export interface TenderState {
  lines: TenderLine[];
  seq: number;
  roundingAdj: number;
}

/** What the tender set needs of a payment session. */
export interface TenderSession {
  run(): Promise<SessionResult>;
  /** False while the provider has certainly not been asked for money. */
  readonly providerContacted: boolean;
}

export interface TenderDeps {
  cart: Cart;
  market: MarketProfile;
  saleId: string;
  newId?: () => string;
  createSession(request: PaymentRequest): TenderSession;
  /** Voids a captured electronic line with its provider; "reversed" on success. */
  reverse(line: TenderLine): Promise<string>;
}

export interface ElectronicOptions {
  amount?: number;
  allowPartial?: boolean;
  cashbackMinor?: number;
  wallet?: Wallet;
  timeoutMs?: number;
}

export type TenderRefusalReason =
  | "age_check_required"
  | "payment_unresolved"
  | "nothing_due"
  | "invalid_amount"
  | "change_exceeds_limit"
  | "voucher_already_used"
  | "not_an_electronic_tender"
  | "reference_required"
  | "amount_exceeds_balance"
  | "reference_already_used"
  | "below_tender_minimum"
  | "above_tender_maximum"
  | "wallet_number_required"
  | "declined"
  | "cancelled"
  | "reversed"
  | "unknown";

export type CompleteRefusalReason = "empty_sale" | "age_check_required" | "payment_unresolved" | "balance_due";

export type TenderResult = { ok: true; line: TenderLine; due: number } | { ok: false; reason: TenderRefusalReason; due: number };

export interface AbandonResult {
  reversed: TenderLine[];
  failed: TenderLine[];
  /** Every line that still holds or may hold the customer's money: failed reversals, pending and unknown lines. */
  uncleared: TenderLine[];
  cashToReturn: number;
}

export const TENDER_REFUSAL_TEXTS: Partial<Record<TenderRefusalReason, string>> = {
  age_check_required: "Check the customer's age first.",
  payment_unresolved: "A payment is unresolved.",
  change_exceeds_limit: "Change would exceed the drawer limit.",
  reference_required: "Type the transaction reference.",
  amount_exceeds_balance: "Amount is more than the balance due.",
  reference_already_used: "That reference is already on this sale.",
  below_tender_minimum: "Amount is below the minimum for this method.",
  wallet_number_required: "Enter the wallet number.",
  declined: "Payment declined. Ask for another payment method.",
  cancelled: "Payment cancelled.",
  reversed: "Payment was voided.",
  unknown:
    "The payment provider has not confirmed the result yet. Do NOT take another payment for this amount. Park the sale to keep checking in the background, or ask a supervisor to check now.",
};
