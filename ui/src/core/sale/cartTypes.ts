import type { CatalogReader, SellUnit } from "../catalog/catalogTypes";
import type { MarketProfile } from "../pricing/market";
import type { PromotionApplication } from "../pricing/promotionEngine";
import type { ComponentAmount, TaxSummaryRow } from "../tax/taxEngine";
import type { PermissionCheck } from "../staff/permissions";

export type LineEntry = "scan" | "manual" | "plu" | "variable_barcode" | "scale";
export type PriceSource = "list" | "variable_barcode" | "override";

export type ManualDiscount =
  | { kind: "pct"; ppm: number; by: string; approvedBy?: string }
  | { kind: "amount"; amount: number; by: string; approvedBy?: string };

export type BasketManual = ({ ppm: number } | { amount: number }) & { by: string; approvedBy?: string };

/** A percentage in ppm (10% = 100000) or an amount in minor units. */
export type DiscountSpec = { pctPpm: number } | { amount: number };

export interface CartLine {
  id: string;
  lineNo: number;
  productId: string;
  description: string;
  receiptName: string;
  departmentIds: string[];
  taxClass: string;
  sellUnit: SellUnit;
  weighed: boolean;
  discountable: boolean;
  priceSource: PriceSource;
  ageMin: number | null;
  voided: boolean;
  createdAt: number;
  qtyMilli: number;
  unitPrice: number;
  entry: LineEntry;
  /** The label's amount; while present it is the line's amount. */
  fixedAmount?: number;
  scannedCode?: string;
  weightG?: number;
  expiry?: string;
  batch?: string;
  /** Set on a deposit line: the line it belongs to. */
  parentLineId?: string;
  voidedAt?: number;
  voidedBy?: string;
  voidApprovedBy?: string;
  originalUnitPrice?: number;
  overrideBy?: string;
  manualDiscount?: ManualDiscount;
  ageVerifiedBy?: string;
  ageCheckMethod?: string;
}

export interface CartSnapshot {
  version: 1;
  id: string;
  lines: CartLine[];
  memberId: string | null;
  coupons: string[];
  basketManual: BasketManual | null;
  suspendedAt: number;
  suspendedBy: string;
  /**
   * The money the sale had taken without a payment record (see `MoneyTaken`), kept with the lane's
   * checkpoint: the cart comes back with no payments, so this is all that says the money was taken.
   */
  taken?: MoneyTaken[];
  /**
   * On a sale the lane put aside for its cashier when they signed out with it open (a switch of
   * cashier): what to tell them when it comes back on their next sign-in. A sale its cashier
   * suspended has none.
   */
  keptMessage?: string;
}

/** Money a sale took that no payment record keeps until the sale is saved: cash, or a payment taken outside the till. */
export interface MoneyTaken {
  kind: string;
  amount: number;
  reference?: string;
}

export type LineDiscount =
  | { kind: "promotion"; promotionId: string; label: string; amount: number }
  | { kind: "manual"; label: "Discount" | "Basket discount"; amount: number };

export interface LineTotals {
  lineId: string;
  extended: number;
  discounts: LineDiscount[];
  discount: number;
  net: number;
  tax: number;
  taxComponents: ComponentAmount[];
  payable: number;
}

export interface CartTotals {
  lines: Map<string, LineTotals>;
  itemCount: number;
  subtotal: number;
  discountTotal: number;
  promoApplications: PromotionApplication[];
  taxTotal: number;
  taxSummary: TaxSummaryRow[];
  total: number;
}

export interface CartAuditEntry {
  action: string;
  employeeId: string;
  detail: Record<string, unknown>;
  at: number;
  entityId?: string;
  approverId?: string;
}

export interface CartDeps {
  catalog: CatalogReader;
  market: MarketProfile;
  now?: () => number;
  newId?: () => string;
  priceList?: string;
  expiredPolicy?: "override" | "block";
}

/** Refusal codes of the cart, each shown on the lane as listed in CART_REFUSAL_TEXTS. */
export type CartRefusalReason =
  | "cart_locked_for_tender"
  | "unknown_product"
  | "expired_item"
  | "no_price"
  | "not_a_weighed_item"
  | "no_such_line"
  | "void_the_parent_item"
  | "quantity_fixed_by_scale_or_label"
  | "invalid_quantity"
  | "invalid_price"
  | "invalid_discount"
  | "not_discountable"
  | "dob_required"
  | "customer_under_age"
  | "needs_approval"
  | "self_approval"
  | "approver_lacks_permission"
  | "needs_weight"
  | "unknown_code"
  | "bad_check_digit"
  | "invalid_entry";

export interface CartRefusal {
  ok: false;
  reason: CartRefusalReason;
  productId?: string;
  /** Present when a supervisor's approval could allow the change. */
  check?: Extract<PermissionCheck, { ok: false }>;
}

export const CART_REFUSAL_TEXTS: Partial<Record<CartRefusalReason, string>> = {
  cart_locked_for_tender: "Payment started: void the payment to change items.",
  unknown_product: "Item not found.",
  expired_item: "Item is past its expiry date.",
  no_price: "No price for this item. Call a supervisor.",
  no_such_line: "Select an item first.",
  void_the_parent_item: "Void the main item instead.",
  quantity_fixed_by_scale_or_label: "Weighed items: void and weigh again.",
  invalid_quantity: "Invalid quantity.",
  not_discountable: "This item cannot be discounted.",
  dob_required: "Enter a valid date of birth",
  customer_under_age: "Customer is under age. Remove the item.",
  needs_approval: "Supervisor approval needed.",
  self_approval: "You cannot approve your own request.",
  approver_lacks_permission: "That supervisor cannot approve this amount.",
};
