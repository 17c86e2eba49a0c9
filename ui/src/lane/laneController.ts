import type { CfdState, CustomerAction } from "../cfd/cfdState";
import type { CatalogProduct, CatalogReader, CodeTable, SellUnit } from "../core/catalog/catalogTypes";
import type { AuditEntry } from "../core/db/auditLog";
import type { SaveSaleOptions } from "../core/db/laneRepository";
import type { FiscalQueue } from "../core/fiscal/fiscalQueue";
import { parkableRequest, parkedState, type ParkedState } from "../core/pending/parkedState";
import type { MarketProfile } from "../core/pricing/market";
import { interpretInput, type ScanSource } from "../core/scan/interpretInput";
import type { ScanEntry, ScanIntent } from "../core/scan/scanIntent";
import { Cart, type CartResult } from "../core/sale/cart";
import type { CartAuditEntry, CartLine, CartSnapshot } from "../core/sale/cartTypes";
import { completeSale, type CompletionDeps, type CompletionResult } from "../core/sale/completion/completeSale";
import type { SaleCompletionContext } from "../core/sale/saleCompletionContext";
import { PaymentSession } from "../core/sale/paymentSession";
import type { PaymentAdapter, PaymentProgress, PaymentRequest, PaymentTransition } from "../core/sale/paymentTypes";
import type { SaleRecords } from "../core/sale/records";
import type { SaleContext } from "../core/sale/saleContext";
import type { Buyer, ReceiptModel } from "../core/sale/saleRecordTypes";
import { TenderSet } from "../core/sale/tenderSet";
import type { TenderLine, TenderResult } from "../core/sale/tenderTypes";
import { checkPermission, hasPermission, type Actor } from "../core/staff/permissions";
import { formatStoreTime } from "../core/time/storeTime";
import { moneyFormatter } from "../devices/moneyFormatter";
import { PRINTER_ERROR_TEXTS, type PrintResult } from "../host/printResult";
import { renderTextReceipt, type LogoBitmap } from "../devices/renderTextReceipt";
import type { LiveWeight, Scale, WeighResult } from "../devices/scale";
import { cfdStateOf } from "./cfdView";
import { ghanaMsisdn, paymentResultText, reasonText as textOfReason, scaleFailureText, UNKNOWN_PAYMENT_DETAIL } from "./laneTexts";
import {
  TOAST_MS,
  type DeviceHealth,
  type LaneOverlay,
  type LaneScreenState,
  type LaneToast,
  type LookupHit,
  type RecallEntry,
  type ToastTone,
} from "./laneTypes";
import { createStore, type ObservableStore } from "./observableStore";
import { buildScreenState, INITIAL_DEVICES, rememberingFmt, type Fmt, type ScreenInputs } from "./screenState";

/** What the composition root hands each lane controller. */
export interface LaneControllerDeps {
  market: MarketProfile;
  catalog: CatalogReader;
  codes: CodeTable;
  search(text: string): CatalogProduct[];
  cashier: Actor;
  cashierName: string;
  authenticate(credential: string): Actor | null | Promise<Actor | null>;
  paymentAdapter(kind: string): PaymentAdapter;
  scale?: Scale | null;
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
  receiptLogo?(): LogoBitmap | null;
  parkPending?(parking: { request: PaymentRequest; state: ParkedState; by: string }): Promise<void>;
  momoTimeoutMs?: number;
  paymentTimeouts?: { cardMs?: number; lookupBackoffMs?: readonly number[] };
  externalRefUsed?(tender: string, reference: string): Promise<boolean>;
  integrated?: { card: boolean; momo: boolean };
  receiptColumns: number;
  now?: () => number;
  newId?: () => string;
  onPaymentTransition?(transition: PaymentTransition): Promise<void>;
}

/**
 * What an approved action answers: a refusal keeps the approval step open for another
 * credential; `next` runs once the step has closed.
 */
type ApprovalResult = { ok: true; next?: () => Promise<unknown> } | { ok: false; reason: string } | void;
type ApprovalAction = (approver: Actor) => ApprovalResult;

type PaymentOutcome = TenderResult | { ok: false; reason: string; due: number };

const NONE: LaneOverlay = { kind: "none" };
const DIGIT = /^[0-9]$/;
const WHOLE = /^[0-9]+$/;
const MOMO_TIMEOUT_MS = 120_000;
const LOOKUP_LIMIT = 24;
const BUSY_FINISHING = "Finishing sale…";
// Steps a function key must not replace: they end on their own or are the only way to settle a payment.
const STEPS_THAT_HOLD = new Set(["busy", "unknown_payment", "card", "done"]);

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A real calendar date written YYYY-MM-DD. */
function isCalendarDate(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const [y, m, d] = text.split("-").map(Number) as [number, number, number];
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

/** The one object between the lane screens and the sale engine. */
export class LaneController {
  static ghanaMsisdn = ghanaMsisdn;

  readonly store: ObservableStore<LaneScreenState>;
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

  private readonly fmt: Fmt;
  private toastSeq = 0;
  private pendingApproval: ApprovalAction | null = null;
  private weighAbort: AbortController | null = null;
  private weighProduct: string | null = null;
  private live: LiveWeight | null = null;
  private session: PaymentSession | null = null;
  private readonly requests = new Map<string, PaymentRequest>();
  private lastBytes: Uint8Array | null = null;
  private lastModel: ReceiptModel | null = null;
  private buyer: Buyer | undefined;
  private blocked = false;
  private completing = false;
  private voiding = false;
  private suspending = false;
  private recalling = false;
  private checkpointSignature = "";
  // Checkpoint writes are not awaited, but each lands after the one before it.
  private checkpointWrites: Promise<void> = Promise.resolve();

  constructor(private readonly deps: LaneControllerDeps) {
    this.fmt = rememberingFmt(moneyFormatter(deps.market.currency, deps.market.locale).fmt);
    this.store = createStore(buildScreenState({ ...this.inputs(), cart: null, tender: null }));
    this.startSale();
    deps.scale?.onLive((live) => this.onLive(live));
  }

  get lastReceiptModel(): ReceiptModel | null {
    return this.lastModel;
  }

  get integrated(): { card: boolean; momo: boolean } {
    return { card: this.deps.integrated?.card ?? true, momo: this.deps.integrated?.momo ?? true };
  }

  reasonText(code: string): string {
    return textOfReason(code);
  }

  now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

  // ---- publishing ----

  emit(): void {
    this.store.set(buildScreenState(this.inputs()));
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
    setTimeout(() => {
      if (this.toast?.id !== toast.id) return;
      this.toast = null;
      this.emit();
    }, TOAST_MS);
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
      cashierName: this.deps.cashierName,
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

  private signature(): string {
    const cart = this.cart;
    const active = cart.activeLines.length;
    if (this.completed || active === 0) return "";
    const all = cart.allLines.length;
    return `${cart.id}:${all}:${all - active}:${cart.totals().total}:${cart.member ?? ""}`;
  }

  private writeCheckpoint(): void {
    const checkpoint = this.deps.checkpoint;
    if (!checkpoint) return;
    const signature = this.signature();
    if (signature === this.checkpointSignature) return;
    this.checkpointSignature = signature;
    const snapshot = signature === "" ? null : this.cart.snapshot(this.deps.cashier.employeeId);
    this.checkpointWrites = this.checkpointWrites.then(() => checkpoint(snapshot)).catch(() => undefined);
  }

  private audit(entry: AuditEntry | CartAuditEntry): void {
    try {
      const written = this.deps.audit?.(entry);
      if (written instanceof Promise) written.catch(() => undefined);
    } catch {
      // An audit write that fails does not stop the operation.
    }
  }

  // ---- sales ----

  private cartDeps() {
    return {
      catalog: this.deps.catalog,
      market: this.deps.market,
      now: () => this.now(),
      ...(this.deps.newId && { newId: this.deps.newId }),
    };
  }

  private useCart(cart: Cart): void {
    this.abortWeighing();
    this.cart = cart;
    cart.onAudit((entry) => this.audit(entry));
    this.tender = null;
    this.completed = false;
    this.entry = "";
    this.multiplier = null;
    this.selectedLineId = null;
    this.lastAddedId = null;
    this.startedAt = this.now();
  }

  /** Refuses to replace a sale whose payments hold, or may hold, the customer's money. */
  private keepsPaidSale(): boolean {
    if (!this.tender || this.completed || this.tender.canDiscard) return false;
    this.say("error", "Payment taken: finish or void it first");
    this.emit();
    return true;
  }

  /** Starts the next sale; a sale whose payments still hold money stays on screen. */
  newSale(): void {
    if (!this.keepsPaidSale()) this.startSale();
  }

  private startSale(): void {
    this.useCart(new Cart(this.cartDeps()));
    this.buyer = undefined;
    this.overlay = this.blocked ? this.blockedOverlay() : NONE;
    this.emit();
  }

  // ---- keys and codes ----

  key(k: string): void {
    const overlay = this.overlay;
    if (overlay.kind === "cash") {
      let entered = overlay.entered;
      if (DIGIT.test(k)) entered = (entered + k).replace(/^0+(?=\d)/, "").slice(0, 7);
      else if (k === "00") entered = (entered + "00").slice(0, 7);
      else if (k === "Backspace") entered = entered.slice(0, -1);
      else if (k === "Clear") entered = "";
      this.overlay = { kind: "cash", entered };
      this.emit();
      return;
    }
    if (overlay.kind !== "none") return;
    if (DIGIT.test(k) || k === "00") this.entry = (this.entry + k).slice(0, 20);
    else if (k === "Backspace") this.entry = this.entry.slice(0, -1);
    else if (k === "Clear") {
      this.entry = "";
      this.multiplier = null;
    }
    this.emit();
  }

  multiply(): void {
    const n = Number(this.entry);
    if (WHOLE.test(this.entry) && n >= 1 && n <= 99) {
      this.multiplier = n;
      this.entry = "";
    } else {
      this.say("warning", "Type a quantity (1–99), then press ×");
    }
    this.emit();
  }

  enter(): Promise<void> | void {
    if (this.overlay.kind === "cash") return this.confirmCash();
    if (this.overlay.kind !== "none") return;
    if (this.entry === "") {
      if (this.store.get().saleActive) return this.openTender();
      return;
    }
    const code = this.entry;
    this.entry = "";
    return this.handleCode(code, "keypad");
  }

  scan(text: string): Promise<void> | void {
    if (this.overlay.kind === "done") this.newSale();
    const kind = this.overlay.kind;
    if (kind === "lookup" || kind === "age" || kind === "weigh" || kind === "approval") {
      this.say("warning", "Finish the open step before scanning");
      this.emit();
      return;
    }
    if (kind === "none") return this.handleCode(text, "scan");
  }

  private sellingBlockedNow(): boolean {
    return this.blocked && !this.store.get().saleActive;
  }

  handleCode(text: string, source: ScanSource): Promise<void> | void {
    if (this.sellingBlockedNow()) {
      this.overlay = this.blockedOverlay();
      this.emit();
      return;
    }
    if (this.cart.isLocked) {
      this.say("warning", "Payment started: void the payment to add items");
      this.emit();
      return;
    }
    let code = text;
    if (this.multiplier !== null) {
      code = `${this.multiplier}*${text}`;
      this.multiplier = null;
    }
    return this.applyIntent(interpretInput(code, source, this.deps.codes, { minorDigits: this.deps.market.minorDigits }));
  }

  applyIntent(intent: ScanIntent): Promise<void> | void {
    switch (intent.kind) {
      case "item": {
        const added = this.cart.addFromIntent(intent, this.deps.cashier);
        if (!added.ok && added.check) {
          this.askApproval("Sell expired item", "The barcode shows this item is past its expiry date.", (approver) => {
            this.afterAdd(this.cart.addFromIntent(intent, this.deps.cashier, approver));
          });
        } else if (!added.ok) {
          this.say("error", this.reasonText(added.reason));
        } else {
          this.afterAdd(added);
        }
        break;
      }
      case "needs_weight":
        return this.startWeigh(intent.productId, intent.code, intent.entry);
      case "unknown_code":
        this.say("error", `Item not found (${intent.code}). Use Lookup or call a supervisor.`);
        break;
      case "bad_check_digit":
        this.say("error", "Barcode misread. Scan again.");
        break;
      case "invalid_entry":
        this.say("error", intent.reason);
        break;
    }
    this.emit();
  }

  afterAdd(result: CartResult<{ line: CartLine }>): void {
    if (!result.ok) {
      this.say("error", this.reasonText(result.reason));
      return;
    }
    this.lastAddedId = result.line.id;
    this.selectedLineId = result.line.id;
    if (this.cart.pendingAgeChecks.length > 0) this.openAgeCheck();
  }

  // ---- weighing ----

  private onLive(live: LiveWeight | null): void {
    this.live = live;
    if (this.overlay.kind !== "weigh") return;
    this.overlay = { ...this.overlay, liveText: this.liveText(), stable: live?.stable ?? false };
    this.emit();
  }

  liveText(): string {
    return this.live ? `${(this.live.grams / 1000).toFixed(3)} kg` : "\u2014 kg";
  }

  unitPriceText(productId: string, sellUnit: SellUnit): string {
    const price = this.deps.catalog.unitPrice(productId, this.now(), "regular");
    return price === null ? "" : `${this.fmt(price)} per ${sellUnit}`;
  }

  private abortWeighing(): void {
    this.weighAbort?.abort();
    this.weighAbort = null;
  }

  async startWeigh(productId: string, code: string, entry: ScanEntry): Promise<void> {
    const scale = this.deps.scale;
    const product = this.deps.catalog.product(productId);
    if (!scale || !product) {
      this.say("error", "Scale not available");
      this.emit();
      return;
    }
    this.abortWeighing();
    const abort = new AbortController();
    this.weighAbort = abort;
    this.weighProduct = productId;
    const priceText = this.unitPriceText(productId, product.sellUnit);
    this.overlay = { kind: "weigh", name: product.name, liveText: this.liveText(), stable: false, priceText };
    this.emit();
    const result: WeighResult = await scale
      .weigh(abort.signal)
      .catch((e: unknown) => ({ ok: false, reason: errorText(e) }) as unknown as WeighResult);
    // A weight that arrives after Cancel, or for an earlier attempt, is dropped.
    if (this.overlay.kind !== "weigh" || this.weighAbort !== abort) return;
    this.weighAbort = null;
    if (result.ok) {
      this.overlay = NONE;
      this.afterAdd(this.cart.addWeighed(productId, result.grams, entry === "plu" ? "plu" : "scale", code));
    } else if (result.reason !== "cancelled") {
      this.overlay = { kind: "weigh", name: product.name, liveText: this.liveText(), stable: false, priceText, error: scaleFailureText(result.reason) };
    }
    this.emit();
  }

  retryWeigh(): Promise<void> | void {
    const product = this.weighProduct;
    if (this.overlay.kind !== "weigh" || product === null) return;
    return this.startWeigh(product, product, "plu");
  }

  cancelWeigh(): void {
    this.abortWeighing();
    this.overlay = NONE;
    this.emit();
  }

  // ---- lookup ----

  lookupResults(query: string): LookupHit[] {
    const at = this.now();
    return this.deps
      .search(query)
      .slice(0, LOOKUP_LIMIT)
      .map((p) => {
        const price = this.deps.catalog.unitPrice(p.id, at, "regular");
        const unit = p.sellUnit === "each" ? "" : `/${p.sellUnit}`;
        return { productId: p.id, name: p.name, priceText: price === null ? "\u2014" : this.fmt(price) + unit, weighed: p.isWeighed };
      });
  }

  /** A function key must not hide a step that is the only way to finish or settle a payment. */
  private holdsStep(): boolean {
    return STEPS_THAT_HOLD.has(this.overlay.kind) || this.session !== null;
  }

  openLookup(): void {
    if (this.holdsStep()) return;
    this.overlay = { kind: "lookup", query: "", results: this.lookupResults("") };
    this.emit();
  }

  lookup(query: string): void {
    if (this.overlay.kind !== "lookup") return;
    this.overlay = { kind: "lookup", query, results: this.lookupResults(query) };
    this.emit();
  }

  pickLookup(productId: string): Promise<void> | void {
    const product = this.deps.catalog.product(productId);
    if (!product) return;
    if (this.sellingBlockedNow()) {
      this.overlay = this.blockedOverlay();
      this.emit();
      return;
    }
    this.overlay = NONE;
    const qtyMilli = (this.multiplier ?? 1) * 1000;
    this.multiplier = null;
    if (product.isWeighed) return this.startWeigh(product.id, product.id, "manual");
    return this.applyIntent({ kind: "item", productId: product.id, qtyMilli, code: product.id, entry: "manual" });
  }

  closeOverlay(): void {
    const kind = this.overlay.kind;
    if (kind !== "lookup" && kind !== "tender" && kind !== "recall" && kind !== "cash") return;
    this.overlay = NONE;
    this.emit();
  }

  // ---- tender ----

  ensureTender(): TenderSet {
    this.tender ??= new TenderSet({
      cart: this.cart,
      market: this.deps.market,
      saleId: this.cart.id,
      ...(this.deps.newId && { newId: this.deps.newId }),
      createSession: (request) => this.createSession(request),
      reverse: (line) =>
        this.deps.paymentAdapter(line.kind).reverse({ idempotencyKey: line.idempotencyKey, amountMinor: line.amount }, line.reference ?? ""),
    });
    return this.tender;
  }

  private createSession(request: PaymentRequest): PaymentSession {
    this.requests.set(request.paymentId, request);
    const { journalPayment, onPaymentTransition, paymentTimeouts } = this.deps;
    const session = new PaymentSession(request, {
      adapter: this.deps.paymentAdapter(request.tender),
      now: () => this.now(),
      onTransition: async (transition) => {
        await journalPayment?.(transition, request);
        await onPaymentTransition?.(transition);
      },
      onProgress: (progress) => this.onPaymentProgress(progress),
      ...(paymentTimeouts?.lookupBackoffMs && { lookupBackoffMs: paymentTimeouts.lookupBackoffMs }),
    });
    this.session = session;
    return session;
  }

  openTender(): Promise<void> | void {
    if (this.completed || this.holdsStep()) return;
    if (this.cart.activeLines.length === 0) return;
    if (this.cart.pendingAgeChecks.length > 0) {
      this.openAgeCheck();
      this.emit();
      return;
    }
    const tender = this.ensureTender();
    // Paid in full but not recorded: an earlier completion failed, so try it again.
    if (tender.tenders.length > 0 && tender.canComplete().ok) return this.complete(this.tookCash());
    this.overlay = { kind: "tender" };
    this.emit();
  }

  openCashEntry(): void {
    this.overlay = { kind: "cash", entered: "" };
    this.emit();
  }

  confirmCash(): Promise<void> | void {
    if (this.overlay.kind !== "cash") return;
    const amount = Number(this.overlay.entered || "0");
    if (amount === 0) return;
    return this.payCash(amount);
  }

  /**
   * A new payment waits for the one in flight, a void or a completion, and a finished sale takes
   * none: a second press of Pay must neither take money twice nor replace the step on screen.
   */
  private paymentRefused(): boolean {
    if (this.completed || this.completing) return true;
    if (!this.session && !this.voiding) return false;
    this.say("warning", "Wait for the payment in progress to finish");
    this.emit();
    return true;
  }

  payCash(amountMinor: number): Promise<void> {
    if (this.paymentRefused()) return Promise.resolve();
    return this.afterTender(this.ensureTender().addCash(amountMinor), true);
  }

  openMomo(): void {
    if (!this.integrated.momo) return;
    this.overlay = { kind: "momo", step: "details", network: "MTN", msisdn: "" };
    this.emit();
  }

  setMomoDetails(network: string, msisdn: string): void {
    if (this.overlay.kind !== "momo" || this.overlay.step !== "details") return;
    this.overlay = { kind: "momo", step: "details", network, msisdn: msisdn.replace(/\D/g, "").slice(0, 12) };
    this.emit();
  }

  async payMomo(amountMinor?: number): Promise<void> {
    const overlay = this.overlay;
    // Only from the details: a second press while waiting would start a second request.
    if (overlay.kind !== "momo" || overlay.step !== "details") return;
    if (this.paymentRefused()) return;
    const msisdn = ghanaMsisdn(overlay.msisdn);
    if (msisdn === null) {
      this.overlay = { ...overlay, error: "Enter a 10-digit number, e.g. 020 000 0000" };
      this.emit();
      return;
    }
    const network = overlay.network;
    this.overlay = { kind: "momo", step: "waiting", network, msisdn, message: `Sending request to ${network}…` };
    this.emit();
    const result = await this.runPayment(() =>
      this.ensureTender().payElectronic("mobile_money", {
        wallet: { msisdn, network },
        ...(amountMinor !== undefined && { amount: amountMinor }),
        timeoutMs: this.deps.momoTimeoutMs ?? MOMO_TIMEOUT_MS,
      }),
    );
    await this.afterTender(result, false);
  }

  async payCard(kind = "card", amountMinor?: number): Promise<void> {
    if (!this.integrated.card || this.paymentRefused()) return;
    this.overlay = { kind: "card", message: "Insert, tap or swipe card" };
    this.emit();
    const cardMs = this.deps.paymentTimeouts?.cardMs;
    const result = await this.runPayment(() =>
      this.ensureTender().payElectronic(kind, {
        ...(amountMinor !== undefined && { amount: amountMinor }),
        ...(cardMs !== undefined && { timeoutMs: cardMs }),
      }),
    );
    await this.afterTender(result, false);
  }

  /** A payment that throws is unknown when the provider may have taken it, else refused. */
  private async runPayment(pay: () => Promise<TenderResult>): Promise<PaymentOutcome> {
    try {
      return await pay();
    } catch (e) {
      const tender = this.tender;
      const reason = tender && tender.blocked.length > 0 ? "unknown" : errorText(e);
      return { ok: false, reason, due: tender?.due ?? 0 };
    }
  }

  onPaymentProgress(progress: PaymentProgress): void {
    const overlay = this.overlay;
    if (overlay.kind === "momo" && overlay.step === "waiting") {
      this.overlay = { ...overlay, message: progress.message || "Waiting for customer to approve on their phone" };
    } else if (overlay.kind === "card") {
      this.overlay = { kind: "card", message: progress.message || progress.stage.replaceAll("_", " ") };
    }
    this.emit();
  }

  async cancelPayment(): Promise<void> {
    await this.session?.requestCancel().catch(() => undefined);
    this.say("info", "Cancelling… waiting for the payment provider to confirm");
    this.emit();
  }

  private tookCash(): boolean {
    return this.tender?.tenders.some((l) => l.kind === "cash") ?? false;
  }

  private unknownOverlay(): LaneOverlay {
    return { kind: "unknown_payment", canPark: this.parkable() !== null, detail: UNKNOWN_PAYMENT_DETAIL };
  }

  async afterTender(result: PaymentOutcome, cashTaken: boolean): Promise<void> {
    this.session = null;
    const tender = this.ensureTender();
    if (!result.ok) {
      if (result.reason === "unknown") {
        this.overlay = this.unknownOverlay();
      } else {
        this.say("error", paymentResultText(result.reason));
        this.overlay = tender.due > 0 ? { kind: "tender" } : NONE;
      }
      this.emit();
      return;
    }
    if (result.line.status === "partial") {
      this.say("warning", `Only ${this.fmt(result.line.amount)} approved. Collect ${this.fmt(tender.due)} another way.`);
    }
    if (tender.due > 0) {
      this.overlay = { kind: "tender" };
      this.emit();
      return;
    }
    await this.complete(cashTaken || this.tookCash());
  }

  saleCtx(completedAt: number): Omit<SaleCompletionContext, "receiptSeq"> {
    return {
      ...this.deps.saleContext,
      startedAt: this.startedAt,
      completedAt,
      cashierName: this.deps.cashierName,
      employeeId: this.deps.cashier.employeeId,
      ...(this.buyer && { buyer: this.buyer }),
    };
  }

  private completionDeps(): CompletionDeps {
    const d = this.deps;
    return {
      nextReceiptSeq: d.nextReceiptSeq,
      market: d.market,
      saveSale: d.saveSale,
      fiscal: d.fiscal ?? null,
      layoutReceipt: (model) => renderTextReceipt(model, { columns: d.receiptColumns, openDrawer: false, logoRaster: d.receiptLogo?.() ?? null }),
      openDrawer: d.openDrawer,
      print: d.print,
    };
  }

  async complete(openDrawer: boolean): Promise<void> {
    if (this.completing) return;
    this.completing = true;
    this.overlay = { kind: "busy", message: BUSY_FINISHING };
    this.emit();
    const cart = this.cart;
    let result: CompletionResult;
    try {
      result = await completeSale(cart, this.ensureTender(), this.completionDeps(), this.saleCtx(this.now()), { openDrawer });
    } catch (e) {
      // Nothing was recorded: the payments stay on screen and Pay tries again.
      this.say("error", `Could not finish the sale: ${errorText(e)}. Press Pay to try again.`);
      this.overlay = { kind: "tender" };
      this.emit();
      return;
    } finally {
      this.completing = false;
    }
    if (result.fiscal !== "none") this.refreshFiscalHealth().catch(() => undefined);
    this.lastBytes = result.bytes;
    this.lastModel = result.model;
    this.overlay = {
      kind: "done",
      receiptNo: result.receiptNo,
      totalText: this.fmt(result.total),
      changeText: this.fmt(result.change),
      changeMinor: result.change,
      fiscal: result.fiscal,
      printed: result.printed,
      ...(result.printError !== undefined && { printError: result.printError }),
    };
    if (result.fiscal === "rejected") this.say("error", "E-VAT rejected this receipt. A supervisor must review it.");
    cart.lock();
    this.completed = true;
    this.emit();
  }

  async reprint(): Promise<void> {
    const bytes = this.lastBytes;
    if (!bytes) return;
    const printed = await this.deps.print(bytes).catch((): PrintResult => ({ ok: false, reason: "error" }));
    const overlay = this.overlay;
    if (overlay.kind === "done") {
      const { printError: _dropped, ...rest } = overlay;
      const printError = !printed.ok && printed.reason === "no_printer" ? PRINTER_ERROR_TEXTS.no_printer : "Printer still not ready";
      this.overlay = printed.ok ? { ...rest, printed: true } : { ...rest, printed: false, printError };
    }
    this.emit();
  }

  // ---- payments taken outside the till ----

  openExternal(method: "card" | "mobile_money"): void {
    const tender = this.tender;
    if (!tender || tender.due <= 0) return;
    this.overlay = { kind: "external", method, dueMinor: tender.due };
    this.emit();
  }

  async payExternal(method: "card" | "mobile_money", amountMinor: number, reference: string, approver?: Actor): Promise<void> {
    if (!approver && this.overlay.kind !== "external") return;
    const tender = this.tender;
    if (!tender || this.paymentRefused()) return;
    const ref = reference.trim().toUpperCase();
    const refuse = (error: string) => {
      this.overlay = { kind: "external", method, dueMinor: tender.due, error };
      this.emit();
    };
    if (ref.length < 4) return refuse("Type the transaction reference shown on the terminal slip or the MoMo message.");
    const due = tender.due;
    if (!Number.isSafeInteger(amountMinor) || amountMinor <= 0 || amountMinor > due) {
      return refuse(`Amount must be between ${this.fmt(1)} and ${this.fmt(due)}.`);
    }
    let used = false;
    try {
      used = (await this.deps.externalRefUsed?.(method, ref)) ?? false;
    } catch (e) {
      return refuse(`Could not check the reference: ${errorText(e)}`);
    }
    // Another payment may have settled the sale while the reference was checked.
    if ((!approver && this.overlay.kind !== "external") || this.tender !== tender || this.paymentRefused()) return;
    if (used) return refuse(`Reference ${ref} was already used for another sale. Check the slip.`);
    const check = checkPermission(this.deps.cashier, "payment.external", amountMinor, approver);
    if (!check.ok && !approver) {
      const where = method === "card" ? "Card terminal" : "MoMo merchant";
      this.askApproval("Approve external payment", `${where} payment of ${this.fmt(amountMinor)}, ref ${ref}`, (a) => ({
        ok: true,
        next: () => this.payExternal(method, amountMinor, ref, a),
      }));
      this.emit();
      return;
    }
    if (!check.ok) return refuse(this.reasonText(check.reason));
    const result = tender.addExternal(method, amountMinor, ref, approver?.employeeId);
    if (!result.ok) return refuse(this.reasonText(result.reason));
    this.audit({
      action: "payment.external_recorded",
      employeeId: this.deps.cashier.employeeId,
      approverId: approver?.employeeId ?? null,
      entityId: result.line.id,
      detail: { saleId: this.cart.id, tender: method, amount: amountMinor, reference: ref },
      at: this.now(),
    });
    await this.afterTender(result, false);
  }

  // ---- payments whose result is unknown ----

  parkable(): { line: TenderLine; request: PaymentRequest } | null {
    const tender = this.tender;
    if (!tender || !this.deps.parkPending) return null;
    const request = parkableRequest(tender, (id) => this.requests.get(id));
    return request ? { line: tender.blocked[0]!, request } : null;
  }

  async parkPending(): Promise<void> {
    // A second press while parking would be refused by the store and show its error over the next sale.
    if (this.overlay.kind === "busy") return;
    const parkable = this.parkable();
    const tender = this.tender;
    if (!parkable || !tender || !this.deps.parkPending) {
      this.say("error", "This sale cannot be parked: ask a supervisor to resolve the payment");
      this.emit();
      return;
    }
    const cashier = { employeeId: this.deps.cashier.employeeId, name: this.deps.cashierName };
    const state = parkedState(this.cart, tender, cashier, this.startedAt, this.now(), this.buyer);
    this.overlay = { kind: "busy", message: "Parking sale…" };
    this.emit();
    try {
      // The park deletes the checkpoint; an older write must not land after it.
      await this.checkpointWrites;
      await this.deps.parkPending({ request: parkable.request, state, by: cashier.employeeId });
    } catch (e) {
      this.overlay = { kind: "unknown_payment", canPark: true, detail: `Could not park the sale: ${errorText(e)}` };
      this.emit();
      return;
    }
    this.checkpointSignature = "";
    this.startSale();
    const what = parkable.line.kind === "mobile_money" ? "MoMo" : "card";
    this.say("info", `Sale parked: ${this.fmt(parkable.line.requested)} ${what} payment is being checked in the background`);
    this.emit();
  }

  /**
   * Settles the unresolved payment on a supervisor's word. Whether the customer was charged decides
   * whether money is taken twice, so it needs someone else holding "payment.resolve".
   */
  async resolveUnknownWithPin(credential: string, charged: boolean): Promise<boolean> {
    let approver: Actor | null;
    try {
      approver = await this.deps.authenticate(credential);
    } catch {
      approver = null;
    }
    const refusal = !approver
      ? "Supervisor badge or PIN not recognised"
      : approver.employeeId === this.deps.cashier.employeeId
        ? this.reasonText("self_approval")
        : !hasPermission(approver, "payment.resolve", 0)
          ? this.reasonText("approver_lacks_permission")
          : null;
    if (refusal !== null || !approver) {
      this.say("error", refusal ?? "Supervisor badge or PIN not recognised");
      this.emit();
      return false;
    }
    // Settled meanwhile (a second press) or still running: there is nothing to decide.
    const line = this.unknownLine();
    if (!line) return false;
    this.audit({
      action: "payment.resolved_manually",
      employeeId: this.deps.cashier.employeeId,
      approverId: approver.employeeId,
      entityId: line.id,
      detail: { charged },
      at: this.now(),
    });
    this.supervisorResolvedUnknown(charged);
    return true;
  }

  private unknownLine(): TenderLine | undefined {
    return this.tender?.blocked.find((l) => l.status === "unknown");
  }

  supervisorResolvedUnknown(charged: boolean): void {
    const tender = this.tender;
    // Only a line whose result is unknown can be settled; one still running reports its own result.
    const line = this.unknownLine();
    if (!tender || !line) return;
    tender.resolveUnknown(
      line.id,
      charged
        ? {
            status: "captured",
            approval: { status: "approved", approvedAmountMinor: line.requested, processorRef: "MANUAL", standIn: false, receiptLines: ["Confirmed by supervisor"] },
          }
        : { status: "cancelled" },
    );
    this.overlay = tender.due > 0 ? { kind: "tender" } : NONE;
    if (tender.due <= 0) void this.complete(this.tookCash());
    this.emit();
  }

  // ---- voiding payments ----

  async voidPayments(approver?: Actor): Promise<void> {
    const tender = this.tender;
    if (this.completed) {
      this.say("warning", "Sale is complete: use a refund instead");
      this.emit();
      return;
    }
    // Reversing what a completion is recording, or what a void is already reversing, would
    // return money for a sale that stays paid.
    if (!tender || this.completing || this.voiding) return;
    if (this.session) {
      this.say("warning", "Wait for the payment in progress to finish");
      this.emit();
      return;
    }
    const paid = tender.paid;
    const check = checkPermission(this.deps.cashier, "sale.void", paid, approver);
    if (!check.ok && !approver) {
      this.askApproval("Void payments", `${this.fmt(paid)} taken so far`, (a) => ({ ok: true, next: () => this.voidPayments(a) }));
      this.emit();
      return;
    }
    if (!check.ok) {
      this.pendingApproval = null;
      this.overlay = { kind: "approval", title: "Void payments", detail: "", error: this.reasonText(check.reason) };
      this.emit();
      return;
    }
    let result;
    this.voiding = true;
    try {
      result = await tender.abandon();
    } catch (e) {
      this.say("error", `Could not void the payments: ${errorText(e)}`);
      this.overlay = { kind: "tender" };
      this.emit();
      return;
    } finally {
      this.voiding = false;
    }
    if (result.failed.length > 0) {
      this.say("error", `${result.failed.length} payment(s) could not be voided. Call a supervisor.`);
    } else {
      this.say("info", result.cashToReturn > 0 ? `Payments voided. Return ${this.fmt(result.cashToReturn)} cash.` : "Payments voided.");
    }
    if (result.uncleared.length > 0) {
      // Money the customer may still have paid: the sale and its payments stay on screen.
      this.overlay = tender.blocked.length > 0 ? this.unknownOverlay() : { kind: "tender" };
    } else {
      this.tender = null;
      this.overlay = NONE;
    }
    this.emit();
  }

  /** False when the sale on screen holds payments and so stays. */
  restoreCart(snapshot: CartSnapshot, message: string): boolean {
    if (this.keepsPaidSale()) return false;
    this.useCart(Cart.recall(snapshot, this.cartDeps(), this.deps.cashier));
    this.overlay = NONE;
    this.say("warning", message);
    this.emit();
    return true;
  }

  setMember(memberId: string | null): void {
    const refused = this.cart.setMember(memberId);
    if (refused) this.say("error", this.reasonText(refused.reason));
    this.emit();
  }

  setBuyer(taxId: string, name?: string): void {
    this.buyer = { taxId, ...(name !== undefined && { name }) };
    this.say("info", `Buyer TIN ${taxId} added`);
    this.emit();
  }

  customerAction(action: CustomerAction): void {
    if (action.choice === "email") this.say("info", "Customer asked for an e-mail receipt");
    this.emit();
  }

  // ---- device health, blocked selling, parked sales ----

  blockedOverlay(): LaneOverlay {
    return {
      kind: "blocked",
      reason: "evat",
      title: "Sales paused: E-VAT receipts not stamped",
      detail: `${this.devices.evatPending} receipt(s) are waiting for GRA. Check the internet connection, then retry. A supervisor can see details in the back office.`,
    };
  }

  salesBlocked(): boolean {
    return this.blocked;
  }

  setDeviceHealth(partial: Partial<DeviceHealth>, blocked?: boolean): void {
    this.devices = { ...this.devices, ...partial };
    if (blocked !== undefined) {
      this.blocked = blocked;
      if (blocked && !this.store.get().saleActive) this.overlay = this.blockedOverlay();
      if (!blocked && this.overlay.kind === "blocked") this.overlay = NONE;
      else if (this.overlay.kind === "blocked") this.overlay = this.blockedOverlay();
    }
    this.emit();
  }

  async refreshFiscalHealth(): Promise<void> {
    const fiscal = this.deps.fiscal;
    if (!fiscal) return;
    const health = await fiscal.refresh();
    const evat = health.blockSales ? "down" : health.pending > 0 ? "warn" : "ok";
    this.setDeviceHealth({ evat, evatPending: health.pending }, health.blockSales);
  }

  setPendingCount(count: number): void {
    this.pendingCount = count;
    this.emit();
  }

  // ---- line operations ----

  selectLine(lineId: string): void {
    this.selectedLineId = lineId;
    this.emit();
  }

  selected(): string | null {
    if (this.selectedLineId !== null && this.cart.find(this.selectedLineId)) return this.selectedLineId;
    const last = this.cart.activeLines.at(-1);
    if (last) return last.id;
    this.say("warning", "Select an item first");
    return null;
  }

  /** Runs a line change; a refusal a supervisor could lift opens the approval step for it. */
  private lineChange(change: (approver?: Actor) => CartResult<object>, title: string, detail: string, onDone?: () => void): void {
    const result = change();
    if (result.ok) onDone?.();
    else if (result.check) {
      this.askApproval(title, detail, (approver) => {
        const approved = change(approver);
        if (approved.ok) onDone?.();
        return approved;
      });
    } else this.say("error", this.reasonText(result.reason));
  }

  voidSelected(): void {
    const id = this.selected();
    if (id !== null) {
      const description = this.cart.find(id)?.description ?? "";
      this.lineChange((a) => this.cart.voidLine(id, this.deps.cashier, a), "Void item", description, () => {
        this.say("info", "Item voided");
        this.selectedLineId = null;
      });
    }
    this.emit();
  }

  setQuantity(): void {
    const id = this.selected();
    if (id !== null) {
      const n = Number(this.entry);
      if (!WHOLE.test(this.entry) || n < 1) {
        this.say("warning", "Type the new quantity, then press Qty");
      } else {
        this.entry = "";
        this.lineChange((a) => this.cart.setQuantity(id, n * 1000, this.deps.cashier, a), "Reduce quantity", `New quantity ${n}`);
      }
    }
    this.emit();
  }

  overridePrice(): void {
    const id = this.selected();
    if (id !== null) {
      if (this.entry === "") {
        this.say("warning", "Type the new price, then press Price");
      } else {
        const price = Number(this.entry);
        this.entry = "";
        this.lineChange(
          (a) => this.cart.overridePrice(id, price, "cashier entry", this.deps.cashier, a),
          "Change price",
          `New price ${this.fmt(price)}`,
        );
      }
    }
    this.emit();
  }

  discountSelected(): void {
    const id = this.selected();
    if (id !== null) {
      const pct = Number(this.entry);
      if (this.entry === "" || !(pct > 0 && pct <= 100)) {
        this.say("warning", "Type a % (1–100), then press Disc %");
      } else {
        this.entry = "";
        this.lineChange(
          (a) => this.cart.discountLine(id, { pctPpm: pct * 10_000 }, this.deps.cashier, a),
          `Discount ${pct}%`,
          "Manual discount",
        );
      }
    }
    this.emit();
  }

  // ---- approvals ----

  askApproval(title: string, detail: string, action: ApprovalAction): void {
    this.pendingApproval = action;
    this.overlay = { kind: "approval", title, detail };
  }

  async approve(credential: string): Promise<void> {
    const action = this.pendingApproval;
    if (this.overlay.kind !== "approval" || !action) return;
    let actor: Actor | null;
    try {
      actor = await this.deps.authenticate(credential);
    } catch (e) {
      if (this.overlay.kind !== "approval" || this.pendingApproval !== action) return;
      this.overlay = { ...this.overlay, error: `Could not check the credential: ${errorText(e)}` };
      this.emit();
      return;
    }
    // The credential was given for this request: one opened while it was checked is not approved by it.
    if (this.pendingApproval !== action) return;
    await this.finishApprove(actor);
  }

  async finishApprove(actor: Actor | null): Promise<void> {
    const overlay = this.overlay;
    const action = this.pendingApproval;
    if (overlay.kind !== "approval" || !action) return;
    if (!actor) {
      this.overlay = { ...overlay, error: "Badge or PIN not recognised" };
      this.emit();
      return;
    }
    const result = action(actor);
    if (result && !result.ok) {
      this.overlay = { ...overlay, error: this.reasonText(result.reason) };
      this.emit();
      return;
    }
    this.pendingApproval = null;
    this.overlay = NONE;
    if (this.cart.pendingAgeChecks.length > 0) this.openAgeCheck();
    this.emit();
    await result?.next?.();
  }

  cancelApproval(): void {
    this.pendingApproval = null;
    this.overlay = NONE;
    this.emit();
  }

  // ---- age checks ----

  openAgeCheck(): void {
    const waiting = this.cart.pendingAgeChecks;
    this.overlay = { kind: "age", need: Math.max(...waiting.map((l) => l.ageMin ?? 0)), items: waiting.map((l) => l.description) };
  }

  ageConfirmVisual(): void {
    this.cart.verifyAge("visual", this.deps.cashier);
    this.overlay = NONE;
    this.emit();
  }

  ageConfirmDob(dob: string): void {
    const overlay = this.overlay;
    if (overlay.kind !== "age") return;
    const result = isCalendarDate(dob) ? this.cart.verifyAge("dob_entry", this.deps.cashier, dob) : null;
    if (result?.ok) this.overlay = NONE;
    else {
      const error = result?.reason === "customer_under_age" ? "Customer is under age. Remove the item." : "Enter a valid date of birth";
      this.overlay = { ...overlay, error };
    }
    this.emit();
  }

  ageRefuse(): void {
    const targets = this.cart.pendingAgeChecks.filter((l) => l.parentLineId === undefined).map((l) => l.id);
    const removal = (approver?: Actor): CartResult<object> | undefined => {
      let last: CartResult<object> | undefined;
      for (const id of targets) {
        if (!this.cart.find(id)) continue;
        last = this.cart.voidLine(id, this.deps.cashier, approver);
        if (!last.ok) return last;
      }
      return last;
    };
    const result = removal();
    if (result && !result.ok && result.check) {
      this.askApproval("Remove age-restricted items", `${targets.length} item(s)`, (a) => removal(a));
    } else {
      if (result && !result.ok) this.say("error", this.reasonText(result.reason));
      this.overlay = NONE;
    }
    this.emit();
  }

  // ---- suspended sales ----

  async suspend(): Promise<void> {
    // A second press would store the same sale again, fail, and report the stored sale as not suspended.
    if (this.suspending) return;
    if (this.cart.activeLines.length === 0) {
      this.say("warning", "Nothing to suspend");
      this.emit();
      return;
    }
    if (this.cart.isLocked) {
      this.say("error", "Payment taken: finish or void it first");
      this.emit();
      return;
    }
    const snapshot = this.cart.suspend(this.deps.cashier);
    this.suspending = true;
    try {
      await this.checkpointWrites;
      await this.deps.saveSuspended(snapshot);
    } catch (e) {
      this.say("error", `Could not suspend the sale: ${errorText(e)}`);
      this.emit();
      return;
    } finally {
      this.suspending = false;
    }
    this.suspendedCount += 1;
    this.checkpointSignature = "";
    this.say("success", "Sale suspended");
    this.startSale();
  }

  private recallEntry(snapshot: CartSnapshot): RecallEntry {
    const totals = Cart.recall(snapshot, this.cartDeps(), this.deps.cashier).totals();
    return {
      id: snapshot.id,
      whenText: formatStoreTime(snapshot.suspendedAt, "time", this.deps.market.timezone),
      itemCount: totals.itemCount,
      totalText: this.fmt(totals.total),
      by: snapshot.suspendedBy,
    };
  }

  private async suspendedSales(): Promise<CartSnapshot[] | null> {
    try {
      return await this.deps.loadSuspended();
    } catch (e) {
      this.say("error", `Could not load the suspended sales: ${errorText(e)}`);
      this.emit();
      return null;
    }
  }

  async openRecall(): Promise<void> {
    if (this.store.get().saleActive) {
      this.say("warning", "Finish or suspend the current sale first");
      this.emit();
      return;
    }
    const stored = await this.suspendedSales();
    if (!stored) return;
    this.suspendedCount = stored.length;
    this.overlay = { kind: "recall", carts: stored.map((s) => this.recallEntry(s)) };
    this.emit();
  }

  async recall(cartId: string): Promise<void> {
    // A second press would take the same stored sale again.
    if (this.recalling) return;
    this.recalling = true;
    try {
      await this.takeSuspended(cartId);
    } finally {
      this.recalling = false;
    }
  }

  private async takeSuspended(cartId: string): Promise<void> {
    const stored = await this.suspendedSales();
    const snapshot = stored?.find((s) => s.id === cartId);
    if (!snapshot || this.keepsPaidSale()) return;
    // Removed before it is taken: a stored copy left behind could be recalled and sold again.
    try {
      await this.deps.removeSuspended(cartId);
    } catch (e) {
      this.say("error", `Could not recall the sale: ${errorText(e)}`);
      this.emit();
      return;
    }
    const cart = Cart.recall(snapshot, this.cartDeps(), this.deps.cashier);
    this.useCart(cart);
    if (cart.recallEntry) this.audit(cart.recallEntry);
    this.suspendedCount = Math.max(0, this.suspendedCount - 1);
    this.overlay = NONE;
    this.say("info", "Sale recalled");
    this.emit();
  }
}

