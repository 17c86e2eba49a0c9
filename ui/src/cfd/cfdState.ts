// What the customer display shows of the lane. Every amount and quantity is
// already formatted text, so the display page does no arithmetic.

export type CfdMode =
  | "idle"
  | "cart"
  | "tender"
  | "card_prompt"
  | "weighing"
  | "thanks"
  | "lane_closed";

export interface CfdLine {
  id: string;
  description: string;
  qtyText: string;
  amountText: string;
  /** The line's discount texts, each with its leading "−". */
  savingsText?: string;
}

export interface CfdState {
  mode: CfdMode;
  /** The last lines of the sale, at most 30, oldest first. */
  lines: CfdLine[];
  lastAddedId?: string;
  itemCount: number;
  subtotalText: string;
  /** The whole sale's discount, without a sign. */
  savingsText?: string;
  totalText: string;
  /** Present whenever the lane builds the state. */
  dueText?: string;
  changeText?: string;
  liveWeightText?: string;
  /** The payment prompt (card or mobile money). */
  cardPrompt?: string;
  /** Present whenever the lane builds the state. */
  receiptChoice?: boolean;
  language: "en";
}

export interface CustomerAction {
  kind: "receipt";
  choice: "print" | "email" | "none";
}

export type CfdMessage =
  | { type: "snapshot"; epoch: string; seq: number; sentAt: number; state: CfdState }
  | { type: "heartbeat"; epoch: string; seq: number; sentAt: number }
  | { type: "hello" }
  | { type: "customer_action"; action: CustomerAction };
