import type { Cart } from "../sale/cart";
import type { CartSnapshot } from "../sale/cartTypes";
import type { PaymentRequest } from "../sale/paymentTypes";
import type { Buyer } from "../sale/saleRecordTypes";
import type { TenderSet } from "../sale/tenderSet";
import type { TenderState } from "../sale/tenderTypes";

/** A sale waiting for its payment to be confirmed, as the lane left it. */
export interface ParkedState {
  cart: CartSnapshot;
  tender: TenderState;
  context: { startedAt: number; parkedAt: number; cashierName: string; employeeId: string; buyer?: Buyer };
}

/**
 * The payment a sale on screen can be parked on: its only unresolved one, whose request the lane
 * still knows, asking for at least what is due while nothing has been paid. Null otherwise.
 */
export function parkableRequest(tender: TenderSet, requestFor: (paymentId: string) => PaymentRequest | undefined): PaymentRequest | null {
  const open = tender.blocked;
  if (open.length !== 1 || tender.paid !== 0) return null;
  const request = requestFor(open[0]!.id);
  if (!request || request.amountMinor < tender.due) return null;
  return request;
}

export interface ParkingCashier {
  employeeId: string;
  name: string;
}

/** What parking keeps of the sale: the cart as the cashier left it, the tenders and who and when. */
export function parkedState(cart: Cart, tender: TenderSet, cashier: ParkingCashier, startedAt: number, parkedAt: number, buyer?: Buyer): ParkedState {
  return {
    cart: cart.snapshot(cashier.employeeId),
    tender: tender.exportState(),
    context: { startedAt, parkedAt, cashierName: cashier.name, employeeId: cashier.employeeId, ...(buyer !== undefined && { buyer }) },
  };
}
