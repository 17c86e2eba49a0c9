import { expect, test } from "vitest";
import { CART_REFUSAL_TEXTS, type CartRefusalReason } from "./cartTypes";
import { refusalText } from "./refusalText";
import { TENDER_REFUSAL_TEXTS, type TenderRefusalReason } from "./tenderTypes";

test.each<[CartRefusalReason, string]>([
  ["cart_locked_for_tender", "Payment started: void the payment to change items."],
  ["unknown_product", "Item not found."],
  ["expired_item", "Item is past its expiry date."],
  ["no_price", "No price for this item. Call a supervisor."],
  ["not_a_weighed_item", "not a weighed item"],
  ["no_such_line", "Select an item first."],
  ["void_the_parent_item", "Void the main item instead."],
  ["quantity_fixed_by_scale_or_label", "Weighed items: void and weigh again."],
  ["invalid_quantity", "Invalid quantity."],
  ["invalid_price", "invalid price"],
  ["not_discountable", "This item cannot be discounted."],
  ["dob_required", "Enter a valid date of birth"],
  ["customer_under_age", "Customer is under age. Remove the item."],
  ["needs_approval", "Supervisor approval needed."],
  ["self_approval", "You cannot approve your own request."],
  ["approver_lacks_permission", "That supervisor cannot approve this amount."],
  ["bad_check_digit", "bad check digit"],
])("cart %s reads %j", (reason, text) => {
  expect(refusalText(CART_REFUSAL_TEXTS, reason)).toBe(text);
});

test.each<[TenderRefusalReason, string]>([
  ["age_check_required", "Check the customer's age first."],
  ["payment_unresolved", "A payment is unresolved."],
  ["nothing_due", "nothing due"],
  ["invalid_amount", "invalid amount"],
  ["change_exceeds_limit", "Change would exceed the drawer limit."],
  ["voucher_already_used", "voucher already used"],
  ["not_an_electronic_tender", "not an electronic tender"],
  ["reference_required", "Type the transaction reference."],
  ["amount_exceeds_balance", "Amount is more than the balance due."],
  ["reference_already_used", "That reference is already on this sale."],
  ["below_tender_minimum", "Amount is below the minimum for this method."],
  ["above_tender_maximum", "above tender maximum"],
  ["wallet_number_required", "Enter the wallet number."],
  ["declined", "Payment declined. Ask for another payment method."],
  ["cancelled", "Payment cancelled."],
  ["reversed", "Payment was voided."],
  [
    "unknown",
    "The payment provider has not confirmed the result yet. Do NOT take another payment for this amount. Park the sale to keep checking in the background, or ask a supervisor to check now.",
  ],
])("tender %s reads %j", (reason, text) => {
  expect(refusalText(TENDER_REFUSAL_TEXTS, reason)).toBe(text);
});
