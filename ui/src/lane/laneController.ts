import type { CustomerAction } from "../cfd/cfdState";
import type { Cart } from "../core/sale/cart";
import type { CartSnapshot } from "../core/sale/cartTypes";
import type { ReceiptModel } from "../core/sale/saleRecordTypes";
import type { TenderSet } from "../core/sale/tenderSet";
import type { Actor } from "../core/staff/permissions";
import { ControllerState, type LaneControllerDeps } from "./controller/controllerState";
import { DeviceRoom } from "./controller/deviceRoom";
import { InTurn } from "./controller/inTurn";
import { LineRoom } from "./controller/lineRoom";
import { PaymentRoom } from "./controller/paymentRoom";
import { ScanningRoom } from "./controller/scanningRoom";
import type { DeviceHealth, LaneScreenState, ToastTone } from "./laneTypes";
import type { ObservableStore } from "./observableStore";

/**
 * The one object between the lane screens and the sale engine. Its state lives in one
 * `ControllerState`; each job lives in a room of its own under controller/, and this class only
 * hands the screens' calls to them, each in its turn (`InTurn`): a scan that waits to catch up
 * with another page's save is not overtaken by the key or click after it.
 */
export class LaneController {
  readonly store: ObservableStore<LaneScreenState>;
  private readonly state: ControllerState;
  private readonly scanning: ScanningRoom;
  private readonly payments: PaymentRoom;
  private readonly lines: LineRoom;
  private readonly health: DeviceRoom;
  private readonly turns: InTurn;
  private readonly unsubscribe: () => void;

  constructor(deps: LaneControllerDeps) {
    this.state = new ControllerState(deps);
    this.store = this.state.store;
    this.lines = new LineRoom(this.state);
    this.health = new DeviceRoom(this.state);
    this.payments = new PaymentRoom(this.state, this.lines, this.health);
    this.scanning = new ScanningRoom(this.state, this.payments, this.lines);
    this.turns = new InTurn(deps.catchUp);
    const scale = deps.scale?.onLive((live) => this.scanning.onLive(live));
    const printer = deps.onPrinterStatus?.((state) => this.health.setDeviceHealth({ printer: state }));
    this.unsubscribe = () => {
      scale?.();
      printer?.();
    };
  }

  /**
   * Ends this controller's part in the lane once the shell has let it go: no device event reaches
   * it, no timer of it fires, and it no longer speaks to the customer display.
   */
  dispose(): void {
    this.unsubscribe();
    this.state.dispose();
  }

  /**
   * Stops this controller's sale for good when the lane goes to another page: nothing more is
   * paid or recorded here, the payment under way is finished, and the sale is left in the lane's
   * checkpoint as it then stands (a sale completed here too, for its change to be said), for the
   * page that takes the lane. With `park`, a payment left unknown is parked with its sale (see
   * `PaymentRoom.stop`).
   */
  async stopSelling(park: boolean): Promise<void> {
    await this.payments.stop(park);
    await this.state.checkpointNow();
  }

  /**
   * Stops this controller's sale for good as its cashier leaves the lane (signed out, or another
   * signed in): as `stopSelling` with a payment left unknown parked, and answers the sale as it then
   * stands, with the money it took, to be put aside for them; null when no sale is left open. A
   * sale they completed leaves the checkpoint: they saw "Sale complete".
   */
  async letGo(): Promise<CartSnapshot | null> {
    await this.payments.stop(true);
    await this.state.checkpointNow(true);
    return this.state.openSale();
  }

  /** Who sells with this controller. */
  get cashier(): { id: string; name: string } {
    return { id: this.deps.cashier.employeeId, name: this.state.cashierName };
  }

  /** The cashier renamed while selling: the header says the new name, and the next receipt prints it. */
  renameCashier(name: string): void {
    if (name === this.state.cashierName) return;
    this.state.cashierName = name;
    this.state.emit();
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
  get lastReceiptModel(): ReceiptModel | null {
    return this.payments.lastReceiptModel;
  }

  // ---- publishing and the sale on screen ----

  now(): number {
    return this.state.now();
  }
  emit(): void {
    this.state.emit();
  }
  notify(tone: ToastTone, text: string): void {
    this.state.notify(tone, text);
  }
  newSale(): void {
    this.state.newSale();
  }

  // ---- entry and scanning (scanningRoom.ts) ----

  key(k: string): Promise<void> | void {
    return this.turns.run(() => this.scanning.key(k));
  }
  /** Answers what takes the keys back out, whether they were typed yet or still wait their turn. */
  typeKeys(keys: readonly string[]): () => void {
    let takeBack: (() => void) | null = null;
    let takenBack = false;
    void this.turns.run(() => {
      if (!takenBack) takeBack = this.scanning.typeKeys(keys);
    });
    return () => {
      takenBack = true;
      takeBack?.();
    };
  }
  multiply(): Promise<void> | void {
    return this.turns.run(() => this.scanning.multiply());
  }
  enter(): Promise<void> | void {
    return this.turns.run(() => this.scanning.enter(), () => this.scanning.entersCode());
  }
  scan(text: string): Promise<void> | void {
    return this.turns.run(() => this.scanning.scan(text), () => true);
  }
  retryWeigh(): Promise<void> | void {
    return this.turns.run(() => this.scanning.retryWeigh());
  }
  cancelWeigh(): Promise<void> | void {
    return this.turns.run(() => this.scanning.cancelWeigh());
  }
  openLookup(): Promise<void> | void {
    return this.turns.run(() => this.scanning.openLookup());
  }
  lookup(query: string): Promise<void> | void {
    return this.turns.run(() => this.scanning.lookup(query));
  }
  pickLookup(productId: string): Promise<void> | void {
    return this.turns.run(() => this.scanning.pickLookup(productId), () => true);
  }
  closeOverlay(): Promise<void> | void {
    return this.turns.run(() => this.scanning.closeOverlay());
  }

  // ---- tender, payments and completion (paymentRoom.ts) ----

  openTender(): Promise<void> | void {
    return this.turns.run(() => this.payments.openTender());
  }
  openCashEntry(): Promise<void> | void {
    return this.turns.run(() => this.payments.openCashEntry());
  }
  payCash(amountMinor: number): Promise<void> {
    return this.inTurn(() => this.payments.payCash(amountMinor));
  }
  openMomo(): Promise<void> | void {
    return this.turns.run(() => this.payments.openMomo());
  }
  setMomoDetails(network: string, msisdn: string): Promise<void> | void {
    return this.turns.run(() => this.payments.setMomoDetails(network, msisdn));
  }
  payMomo(amountMinor?: number): Promise<void> {
    return this.inTurn(() => this.payments.payMomo(amountMinor));
  }
  payCard(kind = "card", amountMinor?: number): Promise<void> {
    return this.inTurn(() => this.payments.payCard(kind, amountMinor));
  }
  cancelPayment(): Promise<void> {
    return this.inTurn(() => this.payments.cancelPayment());
  }
  reprint(): Promise<void> {
    return this.inTurn(() => this.payments.reprint());
  }
  openExternal(method: "card" | "mobile_money"): Promise<void> | void {
    return this.turns.run(() => this.payments.openExternal(method));
  }
  payExternal(method: "card" | "mobile_money", amountMinor: number, reference: string, approver?: Actor): Promise<void> {
    return this.inTurn(() => this.payments.payExternal(method, amountMinor, reference, approver));
  }
  parkPending(): Promise<void> {
    return this.inTurn(() => this.payments.parkPending());
  }
  resolveUnknownWithPin(credential: string, charged: boolean): Promise<boolean> {
    return this.inTurn(() => this.payments.resolveUnknownWithPin(credential, charged));
  }
  voidPayments(approver?: Actor): Promise<void> {
    return this.inTurn(() => this.payments.voidPayments(approver));
  }
  restoreCart(snapshot: CartSnapshot, message: string): boolean {
    return this.payments.restoreCart(snapshot, message);
  }
  customerAction(action: CustomerAction): Promise<void> | void {
    return this.turns.run(() => this.payments.customerAction(action));
  }

  // ---- device health, blocked selling, parked sales (deviceRoom.ts) ----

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

  selectLine(lineId: string): Promise<void> | void {
    return this.turns.run(() => this.lines.selectLine(lineId));
  }
  voidSelected(): Promise<void> | void {
    return this.turns.run(() => this.lines.voidSelected());
  }
  setQuantity(): Promise<void> | void {
    return this.turns.run(() => this.lines.setQuantity());
  }
  overridePrice(): Promise<void> | void {
    return this.turns.run(() => this.lines.overridePrice());
  }
  discountSelected(): Promise<void> | void {
    return this.turns.run(() => this.lines.discountSelected());
  }
  approve(credential: string): Promise<void> {
    return this.inTurn(() => this.lines.approve(credential));
  }
  cancelApproval(): Promise<void> | void {
    return this.turns.run(() => this.lines.cancelApproval());
  }
  ageConfirmVisual(): Promise<void> | void {
    return this.turns.run(() => this.lines.ageConfirmVisual());
  }
  ageConfirmDob(dob: string): Promise<void> | void {
    return this.turns.run(() => this.lines.ageConfirmDob(dob));
  }
  ageRefuse(): Promise<void> | void {
    return this.turns.run(() => this.lines.ageRefuse());
  }
  suspend(): Promise<void> {
    return this.inTurn(() => this.lines.suspend());
  }
  openRecall(): Promise<void> {
    return this.inTurn(() => this.lines.openRecall());
  }
  recall(cartId: string): Promise<void> {
    return this.inTurn(() => this.lines.recall(cartId));
  }

  /** An asynchronous act in its turn; its answer, whether it ran at once or waited. */
  private inTurn<T>(act: () => Promise<T>): Promise<T> {
    return Promise.resolve(this.turns.run(act));
  }
}
