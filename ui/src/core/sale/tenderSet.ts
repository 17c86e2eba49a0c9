import { newUuidV7 } from "../db/ids";
import { enabledTender } from "../pricing/market";
import { roundCash } from "../pricing/money";
import type { Cart } from "./cart";
import type { MoneyTaken } from "./cartTypes";
import type { PaymentRequest, SessionResult } from "./paymentTypes";
import type {
  AbandonResult,
  CompleteRefusalReason,
  ElectronicOptions,
  TenderDeps,
  TenderLine,
  TenderRefusalReason,
  TenderResult,
  TenderState,
} from "./tenderTypes";

const isCredited = (l: TenderLine) => l.status === "captured" || l.status === "partial";
const isBlocked = (l: TenderLine) => l.status === "pending" || l.status === "unknown";
const isMoney = (n: number) => Number.isSafeInteger(n);

/** A payment that holds or may hold the customer's money: taken, or still awaiting its answer. */
export const stands = (l: TenderLine) => isCredited(l) || isBlocked(l);

/** The payments of one sale and what the customer still owes. */
export class TenderSet {
  lines: TenderLine[] = [];
  seq = 0;
  roundingAdj = 0;
  private readonly cart: Cart;
  private readonly newId: () => string;

  constructor(private readonly deps: TenderDeps) {
    this.cart = deps.cart;
    this.newId = deps.newId ?? (() => newUuidV7());
  }

  static restore(deps: TenderDeps, state: TenderState): TenderSet {
    const set = new TenderSet(deps);
    set.lines = structuredClone(state.lines);
    set.seq = state.seq;
    set.roundingAdj = state.roundingAdj;
    return set;
  }

  exportState(): TenderState {
    return structuredClone({ lines: this.lines, seq: this.seq, roundingAdj: this.roundingAdj });
  }

  get tenders(): TenderLine[] {
    return this.lines;
  }

  get rounding(): number {
    return this.roundingAdj;
  }

  get total(): number {
    return this.cart.totals().total + this.roundingAdj;
  }

  get paid(): number {
    return this.lines.filter(isCredited).reduce((sum, l) => sum + l.amount, 0);
  }

  get due(): number {
    return this.total - this.paid;
  }

  get change(): number {
    return this.lines.reduce((sum, l) => sum + (l.change ?? 0), 0);
  }

  get blocked(): TenderLine[] {
    return this.lines.filter(isBlocked);
  }

  /**
   * Money taken that no payment record keeps until the sale is saved: the journal holds only what
   * went through a payment session, not cash nor a payment taken outside the till.
   */
  get takenWithoutRecord(): MoneyTaken[] {
    return this.lines
      .filter((l) => isCredited(l) && (l.kind === "cash" || l.entryMode === "external_manual"))
      .map((l) => ({ kind: l.kind, amount: l.amount, ...(l.kind !== "cash" && l.reference !== undefined && { reference: l.reference }) }));
  }

  /**
   * True when no line holds or may hold the customer's money; until then the set must be kept,
   * or the still-locked cart would be paid a second time.
   */
  get canDiscard(): boolean {
    return !this.lines.some(stands);
  }

  start(): TenderRefusalReason | undefined {
    if (this.cart.pendingAgeChecks.length > 0) return "age_check_required";
    if (this.blocked.length > 0) return "payment_unresolved";
    if (this.due <= 0) return "nothing_due";
    this.cart.lock();
    return undefined;
  }

  canComplete(): { ok: true } | { ok: false; reason: CompleteRefusalReason } {
    if (this.cart.activeLines.length === 0) return { ok: false, reason: "empty_sale" };
    if (this.cart.pendingAgeChecks.length > 0) return { ok: false, reason: "age_check_required" };
    if (this.blocked.length > 0) return { ok: false, reason: "payment_unresolved" };
    if (this.due > 0) return { ok: false, reason: "balance_due" };
    return { ok: true };
  }

  addCash(amount: number): TenderResult {
    const refused = this.start();
    if (refused) return this.refuse(refused);
    enabledTender(this.deps.market, "cash");
    if (!isMoney(amount) || amount <= 0) return this.refuse("invalid_amount");
    const { cashRoundingUnit, cashRoundingMode, maxChangeMinor } = this.deps.market;
    const due = this.due;
    const roundedDue = roundCash(due, cashRoundingUnit, cashRoundingMode);
    if (amount < roundedDue) {
      return this.accept({ kind: "cash", amount, requested: amount, tendered: amount, change: 0, status: "captured" });
    }
    const change = amount - roundedDue;
    if (change > maxChangeMinor) return this.refuse("change_exceeds_limit");
    this.roundingAdj += roundedDue - due;
    return this.accept({ kind: "cash", amount: roundedDue, requested: roundedDue, tendered: amount, change, status: "captured" });
  }

  addVoucher(kind: string, amount: number, reference: string): TenderResult {
    const refused = this.start();
    if (refused) return this.refuse(refused);
    enabledTender(this.deps.market, kind);
    // A voucher worth nothing or less would only raise what the customer owes.
    if (!isMoney(amount) || amount <= 0) return this.refuse("invalid_amount");
    if (this.lines.some((l) => l.reference === reference && l.status === "captured")) return this.refuse("voucher_already_used");
    return this.accept({ kind, amount: Math.min(amount, this.due), requested: amount, status: "captured", reference });
  }

  addExternal(kind: string, amount: number, reference: string, verifiedBy?: string): TenderResult {
    const refused = this.start();
    if (refused) return this.refuse(refused);
    if (!enabledTender(this.deps.market, kind).electronic) return this.refuse("not_an_electronic_tender");
    const ref = reference.trim();
    if (ref.length < 4) return this.refuse("reference_required");
    if (!isMoney(amount)) return this.refuse("invalid_amount");
    if (amount <= 0 || amount > this.due) return this.refuse("amount_exceeds_balance");
    if (this.lines.some((l) => l.kind === kind && l.reference === ref && l.status === "captured")) {
      return this.refuse("reference_already_used");
    }
    return this.accept({
      kind,
      amount,
      requested: amount,
      status: "captured",
      reference: ref,
      entryMode: "external_manual",
      ...(verifiedBy !== undefined && { verifiedBy }),
      receiptLines: ["Paid on external terminal", `Ref ${ref}`],
    });
  }

  async payElectronic(kind: string, options: ElectronicOptions = {}): Promise<TenderResult> {
    const refused = this.start();
    if (refused) return this.refuse(refused);
    const tender = enabledTender(this.deps.market, kind);
    if (!tender.electronic) return this.refuse("not_an_electronic_tender");
    const amount = options.amount ?? this.due;
    if (!isMoney(amount)) return this.refuse("invalid_amount");
    if (amount <= 0 || amount > this.due) return this.refuse("amount_exceeds_balance");
    if (tender.minAmount !== undefined && amount < tender.minAmount) return this.refuse("below_tender_minimum");
    if (tender.maxAmount !== undefined && amount > tender.maxAmount) return this.refuse("above_tender_maximum");
    if (kind === "mobile_money" && !options.wallet) return this.refuse("wallet_number_required");

    const request: PaymentRequest = {
      paymentId: this.newId(),
      saleId: this.deps.saleId,
      idempotencyKey: this.newId(),
      amountMinor: amount,
      currency: this.deps.market.currency,
      tender: kind,
      allowPartial: options.allowPartial ?? true,
      ...(options.cashbackMinor ? { cashbackMinor: options.cashbackMinor } : {}),
      ...(options.wallet ? { wallet: options.wallet } : {}),
      ...(options.timeoutMs ? { timeoutMs: options.timeoutMs } : {}),
    };
    const line = this.push({
      id: request.paymentId,
      kind,
      amount: 0,
      requested: amount,
      status: "pending",
      idempotencyKey: request.idempotencyKey,
    });
    let contacted = false;
    try {
      const session = this.deps.createSession(request);
      const result = await session.run().catch((error: unknown) => {
        contacted = session.providerContacted;
        throw error;
      });
      this.applyResult(line, result);
    } catch (error) {
      // A line left pending would block the sale for good: one the provider never saw charged
      // nothing, any other needs a supervisor to settle it.
      line.status = contacted ? "unknown" : "cancelled";
      throw error;
    }
    if (isCredited(line)) return { ok: true, line, due: this.due };
    return this.refuse(line.status as TenderRefusalReason);
  }

  applyResult(line: TenderLine, result: SessionResult): void {
    line.status = result.status;
    const approval = result.approval;
    if (approval) {
      line.amount = isCredited(line) ? Math.min(approval.approvedAmountMinor, line.requested) : 0;
      line.reference = approval.processorRef;
      if (approval.panLast4 !== undefined) line.panLast4 = approval.panLast4;
      if (approval.authCode !== undefined) line.authCode = approval.authCode;
      line.receiptLines = [...approval.receiptLines];
    }
    if (!isCredited(line)) line.amount = 0;
  }

  resolveUnknown(lineId: string, result: SessionResult): TenderLine | null {
    const line = this.lines.find((l) => l.id === lineId && l.status === "unknown");
    if (!line) return null;
    this.applyResult(line, result);
    return line;
  }

  async abandon(): Promise<AbandonResult> {
    const reversed: TenderLine[] = [];
    const failed: TenderLine[] = [];
    let cashToReturn = 0;
    for (const line of this.lines.filter(isCredited)) {
      if (line.kind === "cash") {
        cashToReturn += line.amount;
        line.status = "reversed";
        continue;
      }
      if (!this.isElectronic(line.kind)) {
        line.status = "reversed";
        continue;
      }
      // A reversal that throws is a failed one: the cash already marked for return must
      // still be reported.
      const answer = await this.deps.reverse(line).catch(() => "failed");
      if (answer === "reversed") {
        line.status = "reversed";
        reversed.push(line);
      } else {
        failed.push(line);
      }
    }
    this.roundingAdj = 0;
    const uncleared = [...failed, ...this.blocked];
    if (uncleared.length === 0) this.cart.unlock();
    return { reversed, failed, uncleared, cashToReturn };
  }

  // A kind switched off since the payment was taken is still voided its own way; one the market
  // no longer knows is sent to its provider, so nothing is marked returned that was not.
  private isElectronic(kind: string): boolean {
    return this.deps.market.tenders.find((t) => t.kind === kind)?.electronic ?? true;
  }

  private refuse(reason: TenderRefusalReason): TenderResult {
    return { ok: false, reason, due: this.due };
  }

  private accept(fields: Omit<TenderLine, "id" | "idempotencyKey" | "seq">): TenderResult {
    const line = this.push({ id: this.newId(), idempotencyKey: this.newId(), ...fields });
    return { ok: true, line, due: this.due };
  }

  private push(fields: Omit<TenderLine, "seq">): TenderLine {
    const line: TenderLine = { ...fields, seq: ++this.seq };
    this.lines.push(line);
    return line;
  }
}
