// The records the lane publishes for its screens. Every object here is new on each publish and
// never changed afterwards, so screens may compare them by identity.
import type { FiscalOutcome } from "../core/sale/completion/completeSale";
import type { PaymentState } from "../core/sale/paymentTypes";

export type ToastTone = "info" | "success" | "warning" | "error";
export type ChipState = "ok" | "warn" | "down" | "off";

/** How long a toast stays on show. */
export const TOAST_MS = 3500;

export const MOMO_NETWORKS: readonly string[] = ["MTN", "Telecel", "AT"];

export interface LaneToast {
  id: number;
  tone: ToastTone;
  text: string;
}

export interface LaneBanner {
  tone: "info";
  text: string;
  action: "pending";
}

export interface DeviceHealth {
  scanner: ChipState;
  scale: ChipState;
  printer: ChipState;
  payment: ChipState;
  evat: ChipState;
  /** Receipts waiting to be stamped. */
  evatPending: number;
}

export interface LaneLineDiscountView {
  label: string;
  amountText: string;
}

export interface LaneLineView {
  id: string;
  lineNo: number;
  name: string;
  qtyText: string;
  amountText: string;
  discounts: LaneLineDiscountView[];
  voided: boolean;
  ageRestricted: boolean;
  ageVerified: boolean;
  overridden: boolean;
  child: boolean;
}

export interface LaneTenderView {
  id: string;
  label: string;
  amountText: string;
  status: PaymentState;
}

export interface QuickCashOption {
  label: string;
  minor: number;
}

export interface LookupHit {
  productId: string;
  name: string;
  priceText: string;
  weighed: boolean;
}

export interface RecallEntry {
  id: string;
  whenText: string;
  itemCount: number;
  totalText: string;
  by: string;
}

export type MomoOverlay =
  | { kind: "momo"; step: "details"; network: string; msisdn: string; error?: string }
  | { kind: "momo"; step: "waiting"; network: string; msisdn: string; message: string };

/**
 * A badge read into a step's supervisor approval: its field takes the UID, and the step shows
 * whose it is. Nothing is signed off until the step's own button is pressed.
 */
export interface ApprovalBadge {
  uid: string;
  /** Whose badge it is, as the approval shows it. */
  who: string;
}

/** The one open step of the lane. */
export type LaneOverlay =
  | { kind: "none" }
  | { kind: "lookup"; query: string; results: LookupHit[] }
  | { kind: "weigh"; name: string; liveText: string; stable: boolean; priceText: string; error?: string }
  | { kind: "age"; need: number; items: string[]; error?: string }
  | { kind: "approval"; title: string; detail: string; error?: string; badge?: ApprovalBadge }
  | { kind: "tender" }
  | { kind: "cash"; entered: string }
  | MomoOverlay
  | { kind: "card"; message: string }
  | { kind: "external"; method: "card" | "mobile_money"; dueMinor: number; error?: string }
  | { kind: "unknown_payment"; canPark: boolean; detail: string; badge?: ApprovalBadge }
  | {
      kind: "done";
      receiptNo: string;
      totalText: string;
      changeText: string;
      changeMinor: number;
      fiscal: FiscalOutcome;
      printed: boolean;
      printError?: string;
    }
  | { kind: "recall"; carts: RecallEntry[] }
  | { kind: "busy"; message: string }
  | { kind: "blocked"; reason: "evat"; title: string; detail: string };

export type OverlayKind = LaneOverlay["kind"];

/**
 * The steps of paying. A reader's burst is no payment detail: on any of them it is read as a scan
 * wherever the focus is, enters nothing, and the cashier is told that it was read.
 */
export const PAYMENT_STEPS: ReadonlySet<OverlayKind> = new Set(["tender", "cash", "momo", "card", "external"]);

export interface LaneScreenState {
  storeName: string;
  laneCode: string;
  cashierName: string;
  training: boolean;
  entry: string;
  multiplier: number | null;
  lines: LaneLineView[];
  selectedLineId: string | null;
  lastAddedId: string | null;
  itemCount: number;
  subtotalText: string;
  discountText: string | null;
  taxText: string;
  totalText: string;
  dueText: string;
  dueMinor: number;
  totalMinor: number;
  /** The sale's payments as the cashier sees them (`listedPayment`): empty while none was taken. */
  tenders: LaneTenderView[];
  memberText: string | null;
  overlay: LaneOverlay;
  toast: LaneToast | null;
  devices: DeviceHealth;
  suspendedCount: number;
  saleActive: boolean;
  locked: boolean;
  quickCash: QuickCashOption[];
  momoNetworks: string[];
  banner: LaneBanner | null;
  pendingCount: number;
  integrated: { card: boolean; momo: boolean };
}
