// Records the sale engine exchanges with the devices: receipts and payment adapters.

export type {
  AdapterOutcome,
  PaymentAdapter,
  PaymentProgress,
  PaymentRequest,
  RefundOutcome,
  RefundRequest,
} from "./paymentTypes";
export type {
  ReceiptFiscalBlock as ReceiptFiscal,
  ReceiptLine,
  ReceiptModel,
  ReceiptPayment,
  ReceiptTax,
} from "./saleRecordTypes";

/** Progress stages the lane's adapters report. */
export type PaymentStage = "awaiting_customer_approval" | "waiting_for_card" | "authorising";
