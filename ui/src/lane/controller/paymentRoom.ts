// The lane controller's tender, payments and completion: cash, mobile money, card, payments taken
// outside the till, payments whose result is unknown (parked or settled by a supervisor), voiding
// payments, and the completed sale with its receipt.
import type { CustomerAction } from "../../cfd/cfdState";
import { parkableRequest, parkedState } from "../../core/pending/parkedState";
import { Cart } from "../../core/sale/cart";
import type { CartSnapshot } from "../../core/sale/cartTypes";
import { completeSale, type CompletionDeps, type CompletionResult } from "../../core/sale/completion/completeSale";
import { PaymentSession } from "../../core/sale/paymentSession";
import type { PaymentProgress, PaymentRequest } from "../../core/sale/paymentTypes";
import type { SaleCompletionContext } from "../../core/sale/saleCompletionContext";
import type { ReceiptModel } from "../../core/sale/saleRecordTypes";
import { TenderSet } from "../../core/sale/tenderSet";
import type { TenderLine, TenderResult } from "../../core/sale/tenderTypes";
import { checkPermission, hasPermission, type Actor } from "../../core/staff/permissions";
import { logLine } from "../../host/logLine";
import { PRINTER_ERROR_TEXTS, type PrintResult } from "../../host/printResult";
import { ghanaMsisdn, paymentResultText, reasonText, saleNotFinishedText, SUPERVISOR_NOT_RECOGNISED, UNKNOWN_PAYMENT_DETAIL } from "../laneTexts";
import type { LaneOverlay } from "../laneTypes";
import { readBadgeIntoStep } from "./badgeIntoStep";
import { NONE, type ControllerState } from "./controllerState";
import type { DeviceRoom } from "./deviceRoom";
import type { LineRoom } from "./lineRoom";
import { errorText } from "../../core/errorText";
import { tenderWord } from "../../core/sale/tenderWords";

export type PaymentOutcome = TenderResult | { ok: false; reason: string; due: number };

const MOMO_TIMEOUT_MS = 120_000;
const BUSY_FINISHING = "Finishing sale…";
const LANE_WENT = "the lane went to another page before the provider was asked";
// Steps a function key must not replace: they end on their own or are the only way to settle a payment.
const STEPS_THAT_HOLD = new Set(["busy", "unknown_payment", "card", "done"]);

export class PaymentRoom {
  private session: PaymentSession | null = null;
  private readonly requests = new Map<string, PaymentRequest>();
  private lastBytes: Uint8Array | null = null;
  private lastModel: ReceiptModel | null = null;
  private completing = false;
  private voiding = false;

  constructor(
    private readonly s: ControllerState,
    private readonly lines: LineRoom,
    private readonly devices: DeviceRoom,
  ) {}

  get lastReceiptModel(): ReceiptModel | null {
    return this.lastModel;
  }

  /** A function key must not hide a step that is the only way to finish or settle a payment. */
  holdsStep(): boolean {
    return STEPS_THAT_HOLD.has(this.s.overlay.kind) || this.session !== null;
  }

  // ---- tender ----

  ensureTender(): TenderSet {
    const s = this.s;
    s.tender ??= new TenderSet({
      cart: s.cart,
      market: s.deps.market,
      saleId: s.cart.id,
      ...(s.deps.newId && { newId: s.deps.newId }),
      createSession: (request) => this.createSession(request),
      reverse: (line) => this.reverse(line),
    });
    return s.tender;
  }

  /**
   * Voids a payment with its provider and closes its journal row, so that neither a reload nor the
   * page that takes the lane over reverses it a second time, and the sale's save leaves it as voided.
   */
  private async reverse(line: TenderLine): Promise<string> {
    const s = this.s;
    const answer = await s.deps.paymentAdapter(line.kind).reverse({ idempotencyKey: line.idempotencyKey, amountMinor: line.amount }, line.reference ?? "");
    // Only a payment this lane ran through a session has a journal row; one recorded from a slip has none.
    const request = this.requests.get(line.id);
    if (answer !== "reversed" || !request || !s.deps.journalPayment) return answer;
    const payload = { why: "void", ref: line.reference ?? null, approved: line.amount };
    // The money went back whatever the record does: a row that could not be written (logged where
    // it is written) leaves the payment open, and a recovery before the sale is finished asks its
    // provider again; once the sale is saved without it, the row stays as it was and nothing reads it.
    await s.deps.journalPayment({ paymentId: line.id, from: line.status, to: "reversed", payload, at: s.now() }, request).catch(() => undefined);
    return answer;
  }

  private createSession(request: PaymentRequest): PaymentSession {
    const s = this.s;
    this.requests.set(request.paymentId, request);
    const { journalPayment, onPaymentTransition, paymentTimeouts } = s.deps;
    const session = new PaymentSession(request, {
      adapter: s.deps.paymentAdapter(request.tender),
      now: () => s.now(),
      onTransition: async (transition) => {
        await journalPayment?.(transition, request);
        await onPaymentTransition?.(transition);
        // The lane went to another page while this payment was being recorded: its provider is never asked.
        if (s.stopped && transition.to === "pending") {
          const cancelled = { paymentId: request.paymentId, from: "pending" as const, to: "cancelled" as const, payload: { note: LANE_WENT }, at: s.now() };
          await journalPayment?.(cancelled, request);
          throw new Error(LANE_WENT);
        }
      },
      onProgress: (progress) => this.onPaymentProgress(progress),
      ...(paymentTimeouts?.lookupBackoffMs && { lookupBackoffMs: paymentTimeouts.lookupBackoffMs }),
    });
    this.session = session;
    return session;
  }

  openTender(): Promise<void> | void {
    const s = this.s;
    if (s.completed || this.holdsStep()) return;
    if (s.cart.activeLines.length === 0) return;
    if (s.cart.pendingAgeChecks.length > 0) {
      this.lines.openAgeCheck();
      s.emit();
      return;
    }
    const tender = this.ensureTender();
    // Paid in full but not recorded: an earlier completion failed, so try it again.
    if (tender.tenders.length > 0 && tender.canComplete().ok) return this.complete(this.tookCash());
    s.overlay = { kind: "tender" };
    s.emit();
  }

  openCashEntry(): void {
    this.s.overlay = { kind: "cash", entered: "" };
    this.s.emit();
  }

  confirmCash(): Promise<void> | void {
    const overlay = this.s.overlay;
    if (overlay.kind !== "cash") return;
    const amount = Number(overlay.entered || "0");
    if (amount === 0) return;
    return this.payCash(amount);
  }

  /**
   * A new payment waits for the one in flight, a void or a completion, and a finished sale takes
   * none: a second press of Pay must neither take money twice nor replace the step on screen.
   */
  private paymentRefused(): boolean {
    if (this.s.stopped || this.s.completed || this.completing) return true;
    if (!this.session && !this.voiding) return false;
    this.s.say("warning", "Wait for the payment in progress to finish");
    this.s.emit();
    return true;
  }

  payCash(amountMinor: number): Promise<void> {
    if (this.paymentRefused()) return Promise.resolve();
    return this.afterTender(this.ensureTender().addCash(amountMinor), true);
  }

  openMomo(): void {
    if (!this.s.integrated.momo) return;
    this.s.overlay = { kind: "momo", step: "details", network: "MTN", msisdn: "" };
    this.s.emit();
  }

  setMomoDetails(network: string, msisdn: string): void {
    const s = this.s;
    if (s.overlay.kind !== "momo" || s.overlay.step !== "details") return;
    s.overlay = { kind: "momo", step: "details", network, msisdn: msisdn.replace(/\D/g, "").slice(0, 12) };
    s.emit();
  }

  async payMomo(amountMinor?: number): Promise<void> {
    const s = this.s;
    const overlay = s.overlay;
    // Only from the details: a second press while waiting would start a second request.
    if (overlay.kind !== "momo" || overlay.step !== "details") return;
    if (this.paymentRefused()) return;
    const msisdn = ghanaMsisdn(overlay.msisdn);
    if (msisdn === null) {
      s.overlay = { ...overlay, error: "Enter a 10-digit number, e.g. 020 000 0000" };
      s.emit();
      return;
    }
    const network = overlay.network;
    s.overlay = { kind: "momo", step: "waiting", network, msisdn, message: `Sending request to ${network}…` };
    s.emit();
    const result = await this.runPayment(() =>
      this.ensureTender().payElectronic("mobile_money", {
        wallet: { msisdn, network },
        ...(amountMinor !== undefined && { amount: amountMinor }),
        timeoutMs: s.deps.momoTimeoutMs ?? MOMO_TIMEOUT_MS,
      }),
    );
    await this.afterTender(result, false);
  }

  async payCard(kind = "card", amountMinor?: number): Promise<void> {
    const s = this.s;
    if (!s.integrated.card || this.paymentRefused()) return;
    s.overlay = { kind: "card", message: "Insert, tap or swipe card" };
    s.emit();
    const cardMs = s.deps.paymentTimeouts?.cardMs;
    const result = await this.runPayment(() =>
      this.ensureTender().payElectronic(kind, {
        ...(amountMinor !== undefined && { amount: amountMinor }),
        ...(cardMs !== undefined && { timeoutMs: cardMs }),
      }),
    );
    await this.afterTender(result, false);
  }

  /**
   * A payment that throws is unknown when the provider may have taken it. Otherwise its first
   * record could not be written (a full disk), the provider was never asked, and Pay tries again.
   */
  private async runPayment(pay: () => Promise<TenderResult>): Promise<PaymentOutcome> {
    try {
      return await this.s.track(pay());
    } catch (e) {
      const tender = this.s.tender;
      const reason = tender && tender.blocked.length > 0 ? "unknown" : saleNotFinishedText(errorText(e));
      return { ok: false, reason, due: tender?.due ?? 0 };
    }
  }

  onPaymentProgress(progress: PaymentProgress): void {
    const s = this.s;
    const overlay = s.overlay;
    if (overlay.kind === "momo" && overlay.step === "waiting") {
      s.overlay = { ...overlay, message: progress.message || "Waiting for customer to approve on their phone" };
    } else if (overlay.kind === "card") {
      s.overlay = { kind: "card", message: progress.message || progress.stage.replaceAll("_", " ") };
    }
    s.emit();
  }

  async cancelPayment(): Promise<void> {
    await this.session?.requestCancel().catch(() => undefined);
    this.s.say("info", "Cancelling… waiting for the payment provider to confirm");
    this.s.emit();
  }

  private tookCash(): boolean {
    return this.s.tender?.tenders.some((l) => l.kind === "cash") ?? false;
  }

  private unknownOverlay(): LaneOverlay {
    return { kind: "unknown_payment", canPark: this.parkable() !== null, detail: UNKNOWN_PAYMENT_DETAIL };
  }

  async afterTender(result: PaymentOutcome, cashTaken: boolean): Promise<void> {
    const s = this.s;
    this.session = null;
    const tender = this.ensureTender();
    if (!result.ok) {
      if (result.reason === "unknown") {
        s.overlay = this.unknownOverlay();
      } else {
        s.say("error", paymentResultText(result.reason));
        s.overlay = tender.due > 0 ? { kind: "tender" } : NONE;
      }
      s.emit();
      return;
    }
    if (result.line.status === "partial") {
      s.say("warning", `Only ${s.fmt(result.line.amount)} approved. Collect ${s.fmt(tender.due)} another way.`);
    }
    if (tender.due > 0) {
      s.overlay = { kind: "tender" };
      s.emit();
      return;
    }
    await this.complete(cashTaken || this.tookCash());
  }

  // ---- completion ----

  saleCtx(completedAt: number): Omit<SaleCompletionContext, "receiptSeq"> {
    const s = this.s;
    return {
      ...s.deps.saleContext,
      startedAt: s.startedAt,
      completedAt,
      cashierName: s.cashierName,
      employeeId: s.deps.cashier.employeeId,
      ...(s.buyer && { buyer: s.buyer }),
    };
  }

  private completionDeps(): CompletionDeps {
    const d = this.s.deps;
    return {
      nextReceiptSeq: d.nextReceiptSeq,
      market: d.market,
      saveSale: d.saveSale,
      fiscal: d.fiscal ?? null,
      layoutReceipt: d.layoutReceipt,
      openDrawer: d.openDrawer,
      print: d.print,
    };
  }

  complete(openDrawer: boolean): Promise<void> {
    return this.s.track(this.completeSale(openDrawer));
  }

  private async completeSale(openDrawer: boolean): Promise<void> {
    const s = this.s;
    // A sale the page stopped when the lane went elsewhere is the next holder's to settle.
    if (this.completing || s.stopped) return;
    this.completing = true;
    s.overlay = { kind: "busy", message: BUSY_FINISHING };
    s.emit();
    const cart = s.cart;
    let result: CompletionResult;
    try {
      // The receipt carries the store's details as the lane now holds them, saved on any page.
      await s.deps.catchUp?.();
      result = await completeSale(cart, this.ensureTender(), this.completionDeps(), this.saleCtx(s.now()), { openDrawer });
    } catch (e) {
      // Nothing was recorded: the payments stay on screen and Pay tries again.
      s.say("error", saleNotFinishedText(errorText(e)));
      s.overlay = { kind: "tender" };
      s.emit();
      return;
    } finally {
      this.completing = false;
    }
    if (result.fiscal !== "none") this.devices.refreshFiscalHealth().catch(() => undefined);
    this.lastBytes = result.bytes;
    this.lastModel = result.model;
    s.overlay = {
      kind: "done",
      receiptNo: result.receiptNo,
      totalText: s.fmt(result.total),
      changeText: s.fmt(result.change),
      changeMinor: result.change,
      fiscal: result.fiscal,
      printed: result.printed,
      ...(result.printError !== undefined && { printError: result.printError }),
    };
    if (result.fiscal === "rejected") s.say("error", "E-VAT rejected this receipt. A supervisor must review it.");
    cart.lock();
    s.completed = true;
    s.keptSaleEnded("finished");
    s.emit();
  }

  async reprint(): Promise<void> {
    const s = this.s;
    const bytes = this.lastBytes;
    if (!bytes) return;
    const printed = await s.deps.print(bytes).catch((): PrintResult => ({ ok: false, reason: "error" }));
    const noPrinter = !printed.ok && printed.reason === "no_printer";
    const overlay = s.overlay;
    if (overlay.kind === "done") {
      const { printError: _dropped, ...rest } = overlay;
      const printError = noPrinter ? PRINTER_ERROR_TEXTS.no_printer : "Printer still not ready";
      s.overlay = printed.ok ? { ...rest, printed: true } : { ...rest, printed: false, printError };
    }
    // Without a printer the step looks as it did before the press, which would seem lost. A
    // printer that failed says so in the log itself.
    if (noPrinter) {
      s.say("warning", `${PRINTER_ERROR_TEXTS.no_printer}: use the A4 copy`);
      const receipt = overlay.kind === "done" ? ` of receipt ${overlay.receiptNo}` : "";
      logLine("WARN", `reprint${receipt}: ${PRINTER_ERROR_TEXTS.no_printer} (hardware.printer in lane.config.json), nothing was printed`);
    }
    s.emit();
  }

  // ---- payments taken outside the till ----

  openExternal(method: "card" | "mobile_money"): void {
    const tender = this.s.tender;
    if (!tender || tender.due <= 0) return;
    this.s.overlay = { kind: "external", method, dueMinor: tender.due };
    this.s.emit();
  }

  async payExternal(method: "card" | "mobile_money", amountMinor: number, reference: string, approver?: Actor): Promise<void> {
    const s = this.s;
    if (!approver && s.overlay.kind !== "external") return;
    const tender = s.tender;
    if (!tender || this.paymentRefused()) return;
    const ref = reference.trim().toUpperCase();
    const refuse = (error: string) => {
      s.overlay = { kind: "external", method, dueMinor: tender.due, error };
      s.emit();
    };
    if (ref.length < 4) return refuse("Type the transaction reference shown on the terminal slip or the MoMo message.");
    const due = tender.due;
    if (!Number.isSafeInteger(amountMinor) || amountMinor <= 0 || amountMinor > due) {
      return refuse(`Amount must be between ${s.fmt(1)} and ${s.fmt(due)}.`);
    }
    let used = false;
    try {
      used = (await s.deps.externalRefUsed?.(method, ref)) ?? false;
    } catch (e) {
      return refuse(`Could not check the reference: ${errorText(e)}`);
    }
    // Another payment may have settled the sale while the reference was checked.
    if ((!approver && s.overlay.kind !== "external") || s.tender !== tender || this.paymentRefused()) return;
    if (used) return refuse(`Reference ${ref} was already used for another sale. Check the slip.`);
    const check = checkPermission(s.deps.cashier, "payment.external", amountMinor, approver);
    if (!check.ok && !approver) {
      const where = method === "card" ? "Card terminal" : "MoMo merchant";
      this.lines.askApproval("Approve external payment", `${where} payment of ${s.fmt(amountMinor)}, ref ${ref}`, check, (a) => ({
        ok: true,
        next: () => this.payExternal(method, amountMinor, ref, a),
      }));
      s.emit();
      return;
    }
    if (!check.ok) return refuse(reasonText(check.reason));
    const result = tender.addExternal(method, amountMinor, ref, approver?.employeeId);
    if (!result.ok) return refuse(reasonText(result.reason));
    s.audit({
      action: "payment.external_recorded",
      employeeId: s.deps.cashier.employeeId,
      approverId: approver?.employeeId ?? null,
      entityId: result.line.id,
      detail: { saleId: s.cart.id, tender: method, amount: amountMinor, reference: ref },
      at: s.now(),
    });
    await this.afterTender(result, false);
  }

  // ---- payments whose result is unknown ----

  parkable(): { line: TenderLine; request: PaymentRequest } | null {
    const tender = this.s.tender;
    if (!tender || !this.s.deps.parkPending) return null;
    const request = parkableRequest(tender, (id) => this.requests.get(id));
    return request ? { line: tender.blocked[0]!, request } : null;
  }

  async parkPending(): Promise<void> {
    const s = this.s;
    // A second press while parking would be refused by the store and show its error over the next sale.
    if (s.overlay.kind === "busy" || s.stopped) return;
    await this.park();
  }

  private async park(): Promise<void> {
    const s = this.s;
    const parkable = this.parkable();
    const tender = s.tender;
    if (!parkable || !tender || !s.deps.parkPending) {
      s.say("error", "This sale cannot be parked: ask a supervisor to resolve the payment");
      s.emit();
      return;
    }
    const cashier = { employeeId: s.deps.cashier.employeeId, name: s.cashierName };
    const state = parkedState(s.cart, tender, cashier, s.startedAt, s.now(), s.buyer);
    s.overlay = { kind: "busy", message: "Parking sale…" };
    s.emit();
    try {
      // The park deletes the checkpoint; an older write must not land after it.
      await s.checkpointWrites;
      await s.track(s.deps.parkPending({ request: parkable.request, state, by: cashier.employeeId }));
    } catch (e) {
      s.overlay = { kind: "unknown_payment", canPark: true, detail: `Could not park the sale: ${errorText(e)}` };
      s.emit();
      return;
    }
    s.checkpointSignature = "";
    s.startSale();
    s.say("info", `Sale parked: ${s.fmt(parkable.line.requested)} ${tenderWord(parkable.line.kind)} payment is being checked in the background`);
    s.emit();
  }

  /**
   * Settles the unresolved payment on a supervisor's word. Whether the customer was charged decides
   * whether money is taken twice, so it needs someone else holding "payment.resolve".
   */
  async resolveUnknownWithPin(credential: string, charged: boolean): Promise<boolean> {
    const s = this.s;
    // An empty field (a second press, after the first emptied it) is no attempt; nor is a word on
    // a payment that is no longer unknown (settled meanwhile, or the sale already complete).
    if (credential.trim() === "" || !this.unknownLine() || s.stopped) return false;
    let approver: Actor | null;
    try {
      approver = await s.deps.authenticate(credential);
    } catch {
      approver = null;
    }
    const refusal = approver ? this.resolveRefusal(approver) : null;
    if (refusal !== null || !approver) {
      s.say("error", refusal ? reasonText(refusal) : SUPERVISOR_NOT_RECOGNISED);
      s.emit();
      return false;
    }
    // Settled meanwhile (a second press) or still running: there is nothing to decide.
    const line = this.unknownLine();
    if (!line) return false;
    s.audit({
      action: "payment.resolved_manually",
      employeeId: s.deps.cashier.employeeId,
      approverId: approver.employeeId,
      entityId: line.id,
      detail: { charged },
      at: s.now(),
    });
    this.supervisorResolvedUnknown(charged);
    return true;
  }

  /** Why this approver may not settle an unknown payment: someone else holding "payment.resolve" must. */
  private resolveRefusal(approver: Actor): "self_approval" | "approver_lacks_permission" | null {
    if (approver.employeeId === this.s.deps.cashier.employeeId) return "self_approval";
    return hasPermission(approver, "payment.resolve", 0) ? null : "approver_lacks_permission";
  }

  /** A reader's burst on "Payment result unknown": see `readBadgeIntoStep`. The step's two buttons decide. */
  readIntoResolve(text: string): Promise<void> | void {
    const s = this.s;
    const line = this.unknownLine();
    if (s.overlay.kind !== "unknown_payment") return;
    return readBadgeIntoStep(s, text, {
      // Read for this payment: one settled meanwhile, and the next one unknown, take nothing of it.
      open: () => s.overlay.kind === "unknown_payment" && this.unknownLine() === line,
      allows: (a) => this.resolveRefusal(a) === null,
      fill: (badge) => {
        if (s.overlay.kind === "unknown_payment") s.overlay = { ...s.overlay, badge };
      },
      then: "confirm what happened to the payment.",
    });
  }

  private unknownLine(): TenderLine | undefined {
    return this.s.tender?.blocked.find((l) => l.status === "unknown");
  }

  supervisorResolvedUnknown(charged: boolean): void {
    const s = this.s;
    const tender = s.tender;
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
    s.overlay = tender.due > 0 ? { kind: "tender" } : NONE;
    if (tender.due <= 0) void this.complete(this.tookCash());
    s.emit();
  }

  // ---- voiding payments ----

  async voidPayments(approver?: Actor): Promise<void> {
    const s = this.s;
    const tender = s.tender;
    if (s.completed) {
      s.say("warning", "Sale is complete: use a refund instead");
      s.emit();
      return;
    }
    // Reversing what a completion is recording, or what a void is already reversing, would
    // return money for a sale that stays paid.
    if (!tender || this.completing || this.voiding || s.stopped) return;
    if (this.session) {
      s.say("warning", "Wait for the payment in progress to finish");
      s.emit();
      return;
    }
    const paid = tender.paid;
    const check = checkPermission(s.deps.cashier, "sale.void", paid, approver);
    if (!check.ok && !approver) {
      this.lines.askApproval("Void payments", `${s.fmt(paid)} taken so far`, check, (a) => ({ ok: true, next: () => this.voidPayments(a) }));
      s.emit();
      return;
    }
    if (!check.ok) {
      s.pendingApproval = null;
      s.overlay = { kind: "approval", title: "Void payments", detail: "", error: reasonText(check.reason) };
      s.emit();
      return;
    }
    let result;
    this.voiding = true;
    try {
      result = await s.track(tender.abandon());
    } catch (e) {
      s.say("error", `Could not void the payments: ${errorText(e)}`);
      s.overlay = { kind: "tender" };
      s.emit();
      return;
    } finally {
      this.voiding = false;
    }
    if (result.failed.length > 0) {
      s.say("error", `${result.failed.length} payment(s) could not be voided. Call a supervisor.`);
    } else {
      s.say("info", result.cashToReturn > 0 ? `Payments voided. Return ${s.fmt(result.cashToReturn)} cash.` : "Payments voided.");
    }
    if (result.uncleared.length > 0) {
      // Money the customer may still have paid: the sale and its payments stay on screen.
      s.overlay = tender.blocked.length > 0 ? this.unknownOverlay() : { kind: "tender" };
    } else {
      s.tender = null;
      s.overlay = NONE;
    }
    s.emit();
  }

  // ---- the lane going to another page ----

  /**
   * Stops this sale for good: no payment starts and nothing more is recorded as the sale; the
   * payment under way is asked to stop and its end awaited, so the page that takes the lane finds
   * the sale's payments as they finally stand. With `park`, a sale whose payment stays unknown is
   * parked, as its cashier would park it, to be checked in the background and settled in
   * Pending payments.
   */
  async stop(park: boolean): Promise<void> {
    const s = this.s;
    s.stopped = true;
    // A payment still being recorded never reaches its provider (see createSession): nothing to cancel.
    if (this.session?.providerContacted) await this.session.requestCancel().catch(() => undefined);
    await s.settled();
    if (park && this.unknownLine() && this.parkable()) await this.park();
  }

  // ---- restored sales, member, buyer ----

  /** False when the sale on screen holds payments and so stays. */
  restoreCart(snapshot: CartSnapshot, message: string): boolean {
    const s = this.s;
    if (s.keepsPaidSale()) return false;
    s.useCart(Cart.recall(snapshot, s.cartDeps(), s.deps.cashier), snapshot.taken);
    s.overlay = NONE;
    s.say("warning", message);
    s.emit();
    return true;
  }

  setMember(memberId: string | null): void {
    const refused = this.s.cart.setMember(memberId);
    if (refused) this.s.say("error", reasonText(refused.reason));
    this.s.emit();
  }

  setBuyer(taxId: string, name?: string): void {
    this.s.buyer = { taxId, ...(name !== undefined && { name }) };
    this.s.say("info", `Buyer TIN ${taxId} added`);
    this.s.emit();
  }

  customerAction(action: CustomerAction): void {
    if (action.choice === "email") this.s.say("info", "Customer asked for an e-mail receipt");
    this.s.emit();
  }
}
