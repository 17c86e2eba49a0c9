import type { CfdState, CustomerAction } from "../cfd/cfdState";
import type { SellUnit } from "../core/catalog/catalogTypes";
import type { ScanSource } from "../core/scan/interpretInput";
import type { ScanEntry, ScanIntent } from "../core/scan/scanIntent";
import type { Cart, CartResult } from "../core/sale/cart";
import type { CartLine, CartSnapshot } from "../core/sale/cartTypes";
import type { PaymentProgress, PaymentRequest } from "../core/sale/paymentTypes";
import type { SaleCompletionContext } from "../core/sale/saleCompletionContext";
import type { ReceiptModel } from "../core/sale/saleRecordTypes";
import type { TenderSet } from "../core/sale/tenderSet";
import type { TenderLine } from "../core/sale/tenderTypes";
import type { Actor } from "../core/staff/permissions";
import { ControllerState, type ApprovalAction, type LaneControllerDeps } from "./controller/controllerState";
import { DeviceRoom } from "./controller/deviceRoom";
import { LineRoom } from "./controller/lineRoom";
import { PaymentRoom, type PaymentOutcome } from "./controller/paymentRoom";
import { ScanningRoom } from "./controller/scanningRoom";
import { ghanaMsisdn, reasonText } from "./laneTexts";
import type { DeviceHealth, LaneOverlay, LaneScreenState, LaneToast, LookupHit, ToastTone } from "./laneTypes";
import type { ObservableStore } from "./observableStore";

/**
 * The one object between the lane screens and the sale engine. Its state lives in one
 * `ControllerState`; each job lives in a room of its own under controller/, and this class only
 * hands the screens' calls to them.
 */
export class LaneController {
  static ghanaMsisdn = ghanaMsisdn;

  readonly store: ObservableStore<LaneScreenState>;
  private readonly state: ControllerState;
  private readonly scanning: ScanningRoom;
  private readonly payments: PaymentRoom;
  private readonly lines: LineRoom;
  private readonly health: DeviceRoom;

  constructor(deps: LaneControllerDeps) {
    this.state = new ControllerState(deps);
    this.store = this.state.store;
    this.lines = new LineRoom(this.state);
    this.health = new DeviceRoom(this.state);
    this.payments = new PaymentRoom(this.state, this.lines, this.health);
    this.scanning = new ScanningRoom(this.state, this.payments, this.lines);
    deps.scale?.onLive((live) => this.scanning.onLive(live));
  }

  // ---- what the controller holds ----

  /** What the composition root handed in; the boot's tests read the sale context through it. */
  private get deps(): LaneControllerDeps {
    return this.state.deps;
  }
  get cart(): Cart {
    return this.state.cart;
  }
  get tender(): TenderSet | null {
    return this.state.tender;
  }
  get startedAt(): number {
    return this.state.startedAt;
  }
  get completed(): boolean {
    return this.state.completed;
  }
  get entry(): string {
    return this.state.entry;
  }
  get multiplier(): number | null {
    return this.state.multiplier;
  }
  get selectedLineId(): string | null {
    return this.state.selectedLineId;
  }
  get lastAddedId(): string | null {
    return this.state.lastAddedId;
  }
  get overlay(): LaneOverlay {
    return this.state.overlay;
  }
  get toast(): LaneToast | null {
    return this.state.toast;
  }
  get suspendedCount(): number {
    return this.state.suspendedCount;
  }
  get pendingCount(): number {
    return this.state.pendingCount;
  }
  get devices(): DeviceHealth {
    return this.state.devices;
  }
  get lastReceiptModel(): ReceiptModel | null {
    return this.payments.lastReceiptModel;
  }
  get integrated(): { card: boolean; momo: boolean } {
    return this.state.integrated;
  }

  // ---- publishing and the sale on screen ----

  reasonText(code: string): string {
    return reasonText(code);
  }
  now(): number {
    return this.state.now();
  }
  emit(): void {
    this.state.emit();
  }
  cfdState(): CfdState {
    return this.state.cfdState();
  }
  say(tone: ToastTone, text: string): void {
    this.state.say(tone, text);
  }
  notify(tone: ToastTone, text: string): void {
    this.state.notify(tone, text);
  }
  newSale(): void {
    this.state.newSale();
  }

  // ---- entry and scanning (scanningRoom.ts) ----

  key(k: string): void {
    this.scanning.key(k);
  }
  multiply(): void {
    this.scanning.multiply();
  }
  enter(): Promise<void> | void {
    return this.scanning.enter();
  }
  scan(text: string): Promise<void> | void {
    return this.scanning.scan(text);
  }
  handleCode(text: string, source: ScanSource): Promise<void> | void {
    return this.scanning.handleCode(text, source);
  }
  applyIntent(intent: ScanIntent): Promise<void> | void {
    return this.scanning.applyIntent(intent);
  }
  afterAdd(result: CartResult<{ line: CartLine }>): void {
    this.scanning.afterAdd(result);
  }
  liveText(): string {
    return this.scanning.liveText();
  }
  unitPriceText(productId: string, sellUnit: SellUnit): string {
    return this.scanning.unitPriceText(productId, sellUnit);
  }
  startWeigh(productId: string, code: string, entry: ScanEntry): Promise<void> {
    return this.scanning.startWeigh(productId, code, entry);
  }
  retryWeigh(): Promise<void> | void {
    return this.scanning.retryWeigh();
  }
  cancelWeigh(): void {
    this.scanning.cancelWeigh();
  }
  lookupResults(query: string): LookupHit[] {
    return this.scanning.lookupResults(query);
  }
  openLookup(): void {
    this.scanning.openLookup();
  }
  lookup(query: string): void {
    this.scanning.lookup(query);
  }
  pickLookup(productId: string): Promise<void> | void {
    return this.scanning.pickLookup(productId);
  }
  closeOverlay(): void {
    this.scanning.closeOverlay();
  }

  // ---- tender, payments and completion (paymentRoom.ts) ----

  ensureTender(): TenderSet {
    return this.payments.ensureTender();
  }
  openTender(): Promise<void> | void {
    return this.payments.openTender();
  }
  openCashEntry(): void {
    this.payments.openCashEntry();
  }
  confirmCash(): Promise<void> | void {
    return this.payments.confirmCash();
  }
  payCash(amountMinor: number): Promise<void> {
    return this.payments.payCash(amountMinor);
  }
  openMomo(): void {
    this.payments.openMomo();
  }
  setMomoDetails(network: string, msisdn: string): void {
    this.payments.setMomoDetails(network, msisdn);
  }
  payMomo(amountMinor?: number): Promise<void> {
    return this.payments.payMomo(amountMinor);
  }
  payCard(kind = "card", amountMinor?: number): Promise<void> {
    return this.payments.payCard(kind, amountMinor);
  }
  onPaymentProgress(progress: PaymentProgress): void {
    this.payments.onPaymentProgress(progress);
  }
  cancelPayment(): Promise<void> {
    return this.payments.cancelPayment();
  }
  afterTender(result: PaymentOutcome, cashTaken: boolean): Promise<void> {
    return this.payments.afterTender(result, cashTaken);
  }
  saleCtx(completedAt: number): Omit<SaleCompletionContext, "receiptSeq"> {
    return this.payments.saleCtx(completedAt);
  }
  complete(openDrawer: boolean): Promise<void> {
    return this.payments.complete(openDrawer);
  }
  reprint(): Promise<void> {
    return this.payments.reprint();
  }
  openExternal(method: "card" | "mobile_money"): void {
    this.payments.openExternal(method);
  }
  payExternal(method: "card" | "mobile_money", amountMinor: number, reference: string, approver?: Actor): Promise<void> {
    return this.payments.payExternal(method, amountMinor, reference, approver);
  }
  parkable(): { line: TenderLine; request: PaymentRequest } | null {
    return this.payments.parkable();
  }
  parkPending(): Promise<void> {
    return this.payments.parkPending();
  }
  resolveUnknownWithPin(credential: string, charged: boolean): Promise<boolean> {
    return this.payments.resolveUnknownWithPin(credential, charged);
  }
  supervisorResolvedUnknown(charged: boolean): void {
    this.payments.supervisorResolvedUnknown(charged);
  }
  voidPayments(approver?: Actor): Promise<void> {
    return this.payments.voidPayments(approver);
  }
  restoreCart(snapshot: CartSnapshot, message: string): boolean {
    return this.payments.restoreCart(snapshot, message);
  }
  setMember(memberId: string | null): void {
    this.payments.setMember(memberId);
  }
  setBuyer(taxId: string, name?: string): void {
    this.payments.setBuyer(taxId, name);
  }
  customerAction(action: CustomerAction): void {
    this.payments.customerAction(action);
  }

  // ---- device health, blocked selling, parked sales (deviceRoom.ts) ----

  blockedOverlay(): LaneOverlay {
    return this.state.blockedOverlay();
  }
  salesBlocked(): boolean {
    return this.health.salesBlocked();
  }
  setDeviceHealth(partial: Partial<DeviceHealth>, blocked?: boolean): void {
    this.health.setDeviceHealth(partial, blocked);
  }
  refreshFiscalHealth(): Promise<void> {
    return this.health.refreshFiscalHealth();
  }
  setPendingCount(count: number): void {
    this.health.setPendingCount(count);
  }

  // ---- line operations, approvals, age checks, suspended sales (lineRoom.ts) ----

  selectLine(lineId: string): void {
    this.lines.selectLine(lineId);
  }
  selected(): string | null {
    return this.lines.selected();
  }
  voidSelected(): void {
    this.lines.voidSelected();
  }
  setQuantity(): void {
    this.lines.setQuantity();
  }
  overridePrice(): void {
    this.lines.overridePrice();
  }
  discountSelected(): void {
    this.lines.discountSelected();
  }
  askApproval(title: string, detail: string, action: ApprovalAction): void {
    this.lines.askApproval(title, detail, action);
  }
  approve(credential: string): Promise<void> {
    return this.lines.approve(credential);
  }
  finishApprove(actor: Actor | null): Promise<void> {
    return this.lines.finishApprove(actor);
  }
  cancelApproval(): void {
    this.lines.cancelApproval();
  }
  openAgeCheck(): void {
    this.lines.openAgeCheck();
  }
  ageConfirmVisual(): void {
    this.lines.ageConfirmVisual();
  }
  ageConfirmDob(dob: string): void {
    this.lines.ageConfirmDob(dob);
  }
  ageRefuse(): void {
    this.lines.ageRefuse();
  }
  suspend(): Promise<void> {
    return this.lines.suspend();
  }
  openRecall(): Promise<void> {
    return this.lines.openRecall();
  }
  recall(cartId: string): Promise<void> {
    return this.lines.recall(cartId);
  }
}
