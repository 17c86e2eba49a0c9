// The lane controller's state, shared by its rooms (entry and scanning, payments, line operations,
// device health): the sale on screen, the open step, the toast, and the one way to publish them.
import type { CfdState } from "../../cfd/cfdState";
import type { CatalogProduct, CatalogReader, CodeTable } from "../../core/catalog/catalogTypes";
import type { AuditEntry } from "../../core/db/auditLog";
import type { SaveSaleOptions } from "../../core/db/laneRepository";
import { errorText } from "../../core/errorText";
import type { FiscalQueue } from "../../core/fiscal/fiscalQueue";
import type { ParkedState } from "../../core/pending/parkedState";
import type { MarketProfile } from "../../core/pricing/market";
import { Cart } from "../../core/sale/cart";
import type { CartAuditEntry, CartSnapshot, MoneyTaken } from "../../core/sale/cartTypes";
import { keptSaleEntry, type KeptFor, type KeptSaleOutcome } from "../../core/sale/keptSaleNews";
import type { PaymentAdapter, PaymentRequest, PaymentTransition } from "../../core/sale/paymentTypes";
import type { SaleRecords } from "../../core/sale/records";
import type { SaleContext } from "../../core/sale/saleContext";
import type { Buyer } from "../../core/sale/saleRecordTypes";
import type { ReceiptModel } from "../../core/sale/types";
import type { TenderSet } from "../../core/sale/tenderSet";
import type { BadgeHolder } from "../../core/staff/authService";
import type { BadgeTest } from "../../core/staff/enrolledBadges";
import type { Actor, Permission } from "../../core/staff/permissions";
import { moneyFormatter } from "../../devices/moneyFormatter";
import type { Scale } from "../../devices/scale";
import type { PrintResult } from "../../host/printResult";
import { cfdStateOf } from "../cfdView";
import { TOAST_MS, type ChipState, type DeviceHealth, type LaneOverlay, type LaneScreenState, type LaneToast, type ToastTone } from "../laneTypes";
import { createStore, type ObservableStore } from "../observableStore";
import { buildScreenState, INITIAL_DEVICES, rememberingFmt, type Fmt, type ScreenInputs } from "../screenState";

/** What the composition root hands each lane controller. */
export interface LaneControllerDeps {
  market: MarketProfile;
  catalog: CatalogReader;
  codes: CodeTable;
  search(text: string): CatalogProduct[];
  cashier: Actor;
  cashierName: string;
  authenticate(credential: string): Actor | null | Promise<Actor | null>;
  /** Whose badge a scan is, looked up without signing anyone in; null for any other scan. */
  badgeHolder(uid: string): Promise<BadgeHolder | null>;
  /** Whether a scan is an enrolled badge's UID, as the page last read the badges. */
  isBadge: BadgeTest;
  paymentAdapter(kind: string): PaymentAdapter;
  scale?: Scale | null;
  /** Subscribes to the printer's state (its link, and what its prints answered); answers the unsubscribe. */
  onPrinterStatus?(fn: (state: ChipState) => void): () => void;
  print(bytes: Uint8Array): Promise<PrintResult>;
  openDrawer(): Promise<PrintResult>;
  fiscal?: FiscalQueue | null;
  saveSale(records: SaleRecords, options?: SaveSaleOptions): Promise<void>;
  saveSuspended(snapshot: CartSnapshot): Promise<void>;
  loadSuspended(): Promise<CartSnapshot[]>;
  removeSuspended(cartId: string): Promise<void>;
  nextReceiptSeq(): Promise<number>;
  /** Not awaited. */
  audit?(entry: AuditEntry): unknown;
  journalPayment?(transition: PaymentTransition, request: PaymentRequest): Promise<void>;
  /** Null deletes the checkpoint. */
  checkpoint?(snapshot: CartSnapshot | null): Promise<void>;
  publishCfd?(state: CfdState): void;
  saleContext: SaleContext & { tillSessionId: string };
  parkPending?(parking: { request: PaymentRequest; state: ParkedState; by: string }): Promise<void>;
  momoTimeoutMs?: number;
  paymentTimeouts?: { cardMs?: number; lookupBackoffMs?: readonly number[] };
  externalRefUsed?(tender: string, reference: string): Promise<boolean>;
  integrated?: { card: boolean; momo: boolean };
  /** The receipt as the printer takes it. */
  layoutReceipt(model: ReceiptModel): Uint8Array;
  /**
   * Reads again what another page of the lane saved since this page read it (the catalogue, the
   * store's details, the staff), before a scan is priced, a lookup answered or a receipt printed;
   * answers whether anything was read. Without it the controller acts on what it was given.
   */
  catchUp?(): Promise<boolean>;
  now?: () => number;
  newId?: () => string;
  onPaymentTransition?(transition: PaymentTransition): Promise<void>;
}

/**
 * What an approved action answers: a refusal keeps the approval step open for another
 * credential; `next` runs once the step has closed.
 */
export type ApprovalResult = { ok: true; next?: () => Promise<unknown> } | { ok: false; reason: string } | void;
export type ApprovalAction = (approver: Actor) => ApprovalResult;
/** The refused check an approval step asks a supervisor to lift: which right, for how much. */
export type ApprovalQuestion = { permission: Permission; amount: number };

export const NONE: LaneOverlay = { kind: "none" };
/** The checkpoint signature after a refused write: no sale's, so the next publish writes the sale again. */
const CHECKPOINT_REFUSED = "refused";

/** The controller's fields, the publish step with the cart checkpoint, and the start of a sale. */
export class ControllerState {
  readonly store: ObservableStore<LaneScreenState>;
  readonly fmt: Fmt;
  cart!: Cart;
  tender: TenderSet | null = null;
  startedAt = 0;
  completed = false;
  entry = "";
  multiplier: number | null = null;
  selectedLineId: string | null = null;
  lastAddedId: string | null = null;
  overlay: LaneOverlay = NONE;
  toast: LaneToast | null = null;
  suspendedCount = 0;
  pendingCount = 0;
  devices: DeviceHealth = INITIAL_DEVICES;
  /** Selling paused until the E-VAT queue drains. */
  blocked = false;
  /** What the open approval step runs once a supervisor approves. */
  pendingApproval: ApprovalAction | null = null;
  /** What the open approval step asks, so that a badge read into it can be told whether its holder may approve. */
  approvalQuestion: ApprovalQuestion | null = null;
  weighAbort: AbortController | null = null;
  buyer: Buyer | undefined;
  checkpointSignature = "";
  /** What the restored sale on screen had taken without a payment record before it was restored. */
  takenBefore: readonly MoneyTaken[] = [];
  // Checkpoint writes are not awaited, but each lands after the one before it.
  checkpointWrites: Promise<void> = Promise.resolve();
  /** Whether the last checkpoint write was refused: said once, not at each key. */
  private checkpointRefused = false;
  /** Set for good once the lane went to another page: this sale takes no payment and records nothing more. */
  stopped = false;
  /** The cashier's name as the header and the receipts show it: renamed in the back office, the next sale has it. */
  cashierName: string;
  /** Whose kept sale this is, when this cashier recalled another's: its end here is recorded for her. */
  keptFor: KeptFor | null = null;
  // What moves the sale or its money (a payment, a completion, a void, a park, a suspension, a
  // recall) while it runs: a stop waits for all of it.
  private readonly underWay = new Set<Promise<unknown>>();
  private toastSeq = 0;
  private toastTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;

  constructor(readonly deps: LaneControllerDeps) {
    this.cashierName = deps.cashierName;
    this.fmt = rememberingFmt(moneyFormatter(deps.market.currency, deps.market.locale).fmt);
    this.store = createStore(buildScreenState({ ...this.inputs(), cart: null, tender: null }));
    this.startSale();
  }

  get integrated(): { card: boolean; momo: boolean } {
    return { card: this.deps.integrated?.card ?? true, momo: this.deps.integrated?.momo ?? true };
  }

  now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

  // ---- publishing ----

  emit(): void {
    this.store.set(buildScreenState(this.inputs()));
    // A controller the shell has let go of holds no sale the customer is looking at, nor the lane's
    // checkpoint: a payment it still finishes must not clear the sale of the cashier after it.
    if (this.disposed) return;
    try {
      this.deps.publishCfd?.(this.cfdState());
    } catch {
      // The customer display must never stop the lane.
    }
    this.writeCheckpoint();
  }

  cfdState(): CfdState {
    return cfdStateOf(this.store.get(), this.cart.totals().discountTotal, this.fmt);
  }

  say(tone: ToastTone, text: string): void {
    const toast = { id: ++this.toastSeq, tone, text };
    this.toast = toast;
    clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => {
      if (this.toast?.id !== toast.id) return;
      this.toast = null;
      this.emit();
    }, TOAST_MS);
  }

  /** Keeps `work` among what a stop waits for; answers it. */
  track<T>(work: Promise<T>): Promise<T> {
    this.underWay.add(work);
    const done = () => void this.underWay.delete(work);
    work.then(done, done);
    return work;
  }

  /** Resolves once nothing that moves the sale or its money runs any more. */
  async settled(): Promise<void> {
    while (this.underWay.size > 0) await Promise.allSettled([...this.underWay]);
  }

  /**
   * Writes the sale as it now stands, even after the shell let go of this controller: the page
   * that takes the lane next restores it from there. A sale completed here stays in the checkpoint,
   * for that page to say, unless `leaving`: its cashier left "Sale complete" for good.
   */
  async checkpointNow(leaving = false): Promise<void> {
    this.writeCheckpoint(leaving);
    await this.checkpointWrites;
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.toastTimer);
    this.abortWeighing();
  }

  notify(tone: ToastTone, text: string): void {
    this.say(tone, text);
    this.emit();
  }

  private inputs(): ScreenInputs {
    return {
      context: this.deps.saleContext,
      market: this.deps.market,
      fmt: this.fmt,
      cashierName: this.cashierName,
      entry: this.entry,
      multiplier: this.multiplier,
      cart: this.cart ?? null,
      tender: this.tender,
      selectedLineId: this.selectedLineId,
      lastAddedId: this.lastAddedId,
      overlay: this.overlay,
      toast: this.toast,
      devices: this.devices,
      suspendedCount: this.suspendedCount,
      pendingCount: this.pendingCount,
      integrated: this.integrated,
    };
  }

  private signature(taken: readonly MoneyTaken[]): string {
    const cart = this.cart;
    const active = cart.activeLines.length;
    if (this.completed || active === 0) return "";
    const all = cart.allLines.length;
    return `${cart.id}:${all}:${all - active}:${cart.totals().total}:${cart.member ?? ""}:${JSON.stringify(taken)}`;
  }

  // A completed sale is left in the checkpoint while "Sale complete" shows (the sale save leaves it
  // there): a stop before its cashier moved on has the next sign-in told of it. The next sale, or
  // an empty cart, replaces it.
  private writeCheckpoint(leaving = false): void {
    const checkpoint = this.deps.checkpoint;
    if (!checkpoint || (this.completed && !leaving)) return;
    const taken = this.takenNow();
    const signature = this.signature(taken);
    if (signature === this.checkpointSignature) return;
    this.checkpointSignature = signature;
    const snapshot = signature === "" ? null : this.snapshotWith(taken);
    this.saveCheckpoint(() => checkpoint(snapshot), signature);
  }

  /** Queues a checkpoint write after the one before; `signature`: the sale as it writes it. */
  private saveCheckpoint(write: () => Promise<void>, signature: string): void {
    this.checkpointWrites = this.checkpointWrites.then(write).then(
      () => void (this.checkpointRefused = false),
      (e: unknown) => this.checkpointNotSaved(e, signature),
    );
  }

  // The sale in progress the database would not save (a full disk) is still on screen, but a
  // restart would bring back an older state of it, or none, without the money it took since: the
  // cashier is told once while writes are refused, and the next change or press writes it again.
  private checkpointNotSaved(e: unknown, signature: string): void {
    if (this.checkpointSignature === signature) this.checkpointSignature = CHECKPOINT_REFUSED;
    if (this.checkpointRefused || this.disposed) return;
    this.checkpointRefused = true;
    this.say("error", `The sale in progress could not be saved: ${errorText(e)}. It is still on screen, but a restart now would lose its latest changes.`);
    this.emit();
  }

  /** The open sale as the checkpoint keeps it, with the money it took; null when none is open (empty, or complete). */
  openSale(): CartSnapshot | null {
    const taken = this.takenNow();
    return this.signature(taken) === "" ? null : this.snapshotWith(taken);
  }

  // Cash and payments taken outside the till have no other record until the sale is saved. What
  // a restored sale had taken before stays said until the cashier takes payment on it again.
  private snapshotWith(taken: readonly MoneyTaken[]): CartSnapshot {
    return { ...this.cart.snapshot(this.deps.cashier.employeeId), ...(taken.length > 0 && { taken: [...taken] }) };
  }

  /** What the sale on screen took without a payment record: its own payments', else what it had taken before it was restored. */
  takenNow(): readonly MoneyTaken[] {
    return this.tender && this.tender.paid > 0 ? this.tender.takenWithoutRecord : this.takenBefore;
  }

  audit(entry: AuditEntry | CartAuditEntry): void {
    try {
      const written = this.deps.audit?.(entry);
      if (written instanceof Promise) written.catch(() => undefined);
    } catch {
      // An audit write that fails does not stop the operation.
    }
  }

  // ---- sales ----

  cartDeps() {
    return {
      catalog: this.deps.catalog,
      market: this.deps.market,
      now: () => this.now(),
      ...(this.deps.newId && { newId: this.deps.newId }),
    };
  }

  /** `takenBefore`: what a restored sale had taken without a payment record, from its snapshot. */
  useCart(cart: Cart, takenBefore: readonly MoneyTaken[] = []): void {
    this.abortWeighing();
    this.cart = cart;
    this.takenBefore = takenBefore;
    this.keptFor = null;
    cart.onAudit((entry) => {
      this.audit(entry);
      // The void that leaves the sale no line is the end of it.
      if (entry.action === "line.void" && cart.activeLines.length === 0) this.keptSaleEnded("voided");
    });
    this.tender = null;
    this.completed = false;
    this.entry = "";
    this.multiplier = null;
    this.selectedLineId = null;
    this.lastAddedId = null;
    this.startedAt = this.now();
  }

  /** A kept sale this cashier recalled for another came to its end: recorded, so that she hears of it at her next sign-in. */
  keptSaleEnded(outcome: KeptSaleOutcome): void {
    const kept = this.keptFor;
    if (!kept) return;
    this.keptFor = null;
    this.audit(keptSaleEntry(outcome, kept, this.deps.cashier.employeeId, this.cart.id, this.now()));
  }

  abortWeighing(): void {
    this.weighAbort?.abort();
    this.weighAbort = null;
  }

  /** Refuses to replace a sale whose payments hold, or may hold, the customer's money. */
  keepsPaidSale(): boolean {
    if (!this.tender || this.completed || this.tender.canDiscard) return false;
    this.say("error", "Payment taken: finish or void it first");
    this.emit();
    return true;
  }

  /** Starts the next sale; a sale whose payments still hold money stays on screen. */
  newSale(): void {
    if (!this.keepsPaidSale()) this.startSale();
  }

  startSale(): void {
    this.useCart(new Cart(this.cartDeps()));
    this.buyer = undefined;
    this.overlay = this.blocked ? this.blockedOverlay() : NONE;
    this.emit();
  }

  /**
   * What puts the sale on screen now back, with its step, once a next sale begun from it turns out
   * not to have been meant: a reader's first keys handed over as typing on "Sale complete". Does
   * not publish. The next sale's start took the sale out of the checkpoint: it goes back in, a
   * completed one too, for a stop before its cashier moved on to tell of.
   */
  returnPoint(): () => void {
    const { cart, tender, completed, startedAt, buyer, keptFor, takenBefore, selectedLineId, lastAddedId, entry, multiplier, overlay, checkpointSignature } = this;
    const sale = { cart, tender, completed, startedAt, buyer, keptFor, takenBefore, selectedLineId, lastAddedId, entry, multiplier, overlay };
    return () => {
      Object.assign(this, sale);
      const checkpoint = this.deps.checkpoint;
      // An open sale is written again by the next publish, as the checkpoint now holds another's.
      if (!completed || !checkpoint) return;
      this.checkpointSignature = checkpointSignature;
      const snapshot = this.snapshotWith(this.takenNow());
      this.saveCheckpoint(() => checkpoint(snapshot), checkpointSignature);
    };
  }

  blockedOverlay(): LaneOverlay {
    return {
      kind: "blocked",
      reason: "evat",
      title: "Sales paused: E-VAT receipts not stamped",
      detail: `${this.devices.evatPending} receipt(s) are waiting for GRA. Check the internet connection, then retry. A supervisor can see details in the back office.`,
    };
  }

  sellingBlockedNow(): boolean {
    return this.blocked && !this.store.get().saleActive;
  }
}
