import type { CartSnapshot } from "../sale/cartTypes";
import type { Buyer } from "../sale/saleRecordTypes";
import type { TenderState } from "../sale/tenderTypes";

/** A sale waiting for its payment to be confirmed, as the lane left it. */
export interface ParkedState {
  cart: CartSnapshot;
  tender: TenderState;
  context: { startedAt: number; parkedAt: number; cashierName: string; employeeId: string; buyer?: Buyer };
}
