import type { SaleContext } from "./saleContext";
import type { Buyer } from "./saleRecordTypes";

/** The lane's context extended with what belongs to this sale alone. */
export interface SaleCompletionContext extends SaleContext {
  tillSessionId: string;
  startedAt: number;
  completedAt: number;
  cashierName: string;
  employeeId: string;
  buyer?: Buyer;
  /** The number taken from the "receipt" counter. */
  receiptSeq: number;
  digitalReceiptBaseUrl?: string;
}
