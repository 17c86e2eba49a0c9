import type { CatalogProduct, CatalogReader } from "../catalog/catalogTypes";
import { newUuidV7 } from "../db/ids";
import type { MarketProfile } from "../pricing/market";
import { applyPpm, extendQty } from "../pricing/money";
import type { ScanIntent } from "../scan/scanIntent";
import { checkPermission, type Actor } from "../staff/permissions";
import { ageOnDate, businessDate } from "./calendar";
import { lineExtended, weightToQty } from "./cartLineMath";
import { computeCartTotals } from "./cartTotals";
import type {
  BasketManual,
  CartAuditEntry,
  CartDeps,
  CartLine,
  CartRefusal,
  CartRefusalReason,
  CartSnapshot,
  CartTotals,
  DiscountSpec,
  LineEntry,
} from "./cartTypes";

export type CartResult<T = object> = ({ ok: true } & T) | CartRefusal;
type LineResult = CartResult<{ line: CartLine }>;

const PPM_WHOLE = 1_000_000;

function refuse(reason: CartRefusalReason, extra: Omit<CartRefusal, "ok" | "reason"> = {}): CartRefusal {
  return { ok: false, reason, ...extra };
}

/** The sale being rung up: its lines, discounts, member and coupons, and the totals they give. */
export class Cart {
  readonly id: string;
  lines: CartLine[] = [];
  nextLineNo = 1;
  memberId: string | null = null;
  coupons: string[] = [];
  state: { basketManual: BasketManual | null } = { basketManual: null };
  cache: CartTotals | null = null;
  locked = false;
  /** Set on a recalled cart: the audit entry of the recall, for the caller to record when it means it. */
  recallEntry: CartAuditEntry | null = null;
  private readonly auditSubs = new Set<(entry: CartAuditEntry) => void>();
  private readonly catalog: CatalogReader;
  private readonly market: MarketProfile;
  private readonly now: () => number;
  private readonly newId: () => string;
  private readonly priceList: string;
  private readonly expiredPolicy: "override" | "block";

  constructor(deps: CartDeps, id?: string) {
    this.catalog = deps.catalog;
    this.market = deps.market;
    this.now = deps.now ?? Date.now;
    this.newId = deps.newId ?? (() => newUuidV7(this.now()));
    this.priceList = deps.priceList ?? "regular";
    this.expiredPolicy = deps.expiredPolicy ?? "override";
    this.id = id ?? this.newId();
  }

  get activeLines(): CartLine[] {
    return this.lines.filter((l) => !l.voided);
  }

  get allLines(): CartLine[] {
    return this.lines;
  }

  get member(): string | null {
    return this.memberId;
  }

  get isLocked(): boolean {
    return this.locked;
  }

  get pendingAgeChecks(): CartLine[] {
    return this.activeLines.filter((l) => l.ageMin !== null && l.ageVerifiedBy === undefined);
  }

  lineExtended(line: CartLine): number {
    return lineExtended(line);
  }

  find(lineId: string): CartLine | undefined {
    return this.lines.find((l) => l.id === lineId && !l.voided);
  }

  today(): string {
    return businessDate(this.now(), this.market.timezone);
  }

  onAudit(callback: (entry: CartAuditEntry) => void): () => void {
    this.auditSubs.add(callback);
    return () => this.auditSubs.delete(callback);
  }

  audit(action: string, employeeId: string, detail: Record<string, unknown>, entityId?: string, approverId?: string): void {
    const entry = this.auditEntry(action, employeeId, detail, entityId, approverId);
    for (const sub of this.auditSubs) sub(entry);
  }

  dirty(): void {
    this.cache = null;
  }

  guard(): CartRefusal | undefined {
    return this.locked ? refuse("cart_locked_for_tender") : undefined;
  }

  lock(): void {
    this.locked = true;
  }

  unlock(): void {
    this.locked = false;
  }

  addFromIntent(intent: ScanIntent, actor: Actor, approver?: Actor): LineResult {
    const locked = this.guard();
    if (locked) return locked;
    if (intent.kind !== "item") return refuse(intent.kind);
    const product = this.catalog.product(intent.productId);
    if (!product) return refuse("unknown_product", { productId: intent.productId });

    if (intent.expiry !== undefined && intent.expiry < this.today()) {
      if (this.expiredPolicy === "block") return refuse("expired_item", { productId: product.id });
      const check = checkPermission(actor, "expired.override", 0, approver);
      if (!check.ok) return refuse("expired_item", { check, productId: product.id });
      this.audit("item.expired_override", actor.employeeId, { productId: product.id, expiry: intent.expiry }, undefined, check.approvedBy);
    }

    const entry: LineEntry = intent.priceMinor !== undefined || intent.weightG !== undefined ? "variable_barcode" : intent.entry;
    const labelFields = {
      scannedCode: intent.code,
      ...(intent.expiry !== undefined && { expiry: intent.expiry }),
      ...(intent.batch !== undefined && { batch: intent.batch }),
    };
    let line: CartLine;
    if (intent.priceMinor !== undefined) {
      line = this.newLine(product, {
        qtyMilli: 1000,
        unitPrice: intent.priceMinor,
        fixedAmount: intent.priceMinor,
        priceSource: "variable_barcode",
        entry,
        ...labelFields,
      });
    } else {
      const unitPrice = this.catalog.unitPrice(product.id, this.now(), this.priceList);
      if (unitPrice === null) return refuse("no_price", { productId: product.id });
      const qtyMilli = intent.weightG !== undefined ? weightToQty(product, intent.weightG) : intent.qtyMilli;
      line = this.newLine(product, {
        qtyMilli,
        unitPrice,
        entry,
        ...(intent.weightG !== undefined && { weightG: intent.weightG }),
        ...labelFields,
      });
    }
    this.addDeposit(line, product);
    return { ok: true, line };
  }

  addWeighed(productId: string, grams: number, entry: LineEntry, scannedCode?: string): LineResult {
    const locked = this.guard();
    if (locked) return locked;
    const product = this.catalog.product(productId);
    if (!product) return refuse("unknown_product", { productId });
    if (!product.isWeighed) return refuse("not_a_weighed_item", { productId });
    // A scale below zero (tare, drift) must not ring up a line that lowers the total.
    if (!Number.isSafeInteger(grams) || grams <= 0) return refuse("invalid_quantity");
    const unitPrice = this.catalog.unitPrice(productId, this.now(), this.priceList);
    if (unitPrice === null) return refuse("no_price", { productId });
    const line = this.newLine(product, {
      qtyMilli: weightToQty(product, grams),
      weightG: grams,
      unitPrice,
      entry: entry === "plu" ? "plu" : "scale",
      ...(scannedCode !== undefined && { scannedCode }),
    });
    return { ok: true, line };
  }

  voidLine(lineId: string, actor: Actor, approver?: Actor): CartResult<{ line: CartLine; approvedBy?: string }> {
    const locked = this.guard();
    if (locked) return locked;
    const line = this.find(lineId);
    if (!line) return refuse("no_such_line");
    if (line.parentLineId !== undefined) return refuse("void_the_parent_item");
    const amount = lineExtended(line);
    const check = checkPermission(actor, "line.void", amount, approver);
    if (!check.ok) return refuse(check.reason, { check });
    const at = this.now();
    for (const l of this.lines) {
      if (l !== line && l.parentLineId !== line.id) continue;
      l.voided = true;
      l.voidedAt = at;
      l.voidedBy = actor.employeeId;
      if (check.approvedBy !== undefined) l.voidApprovedBy = check.approvedBy;
    }
    this.dirty();
    this.audit("line.void", actor.employeeId, { amount, productId: line.productId }, line.id, check.approvedBy);
    return { ok: true, line, ...(check.approvedBy !== undefined && { approvedBy: check.approvedBy }) };
  }

  setQuantity(lineId: string, qtyMilli: number, actor: Actor, approver?: Actor): LineResult {
    const locked = this.guard();
    if (locked) return locked;
    const line = this.find(lineId);
    if (!line) return refuse("no_such_line");
    if (line.weighed || line.fixedAmount !== undefined) return refuse("quantity_fixed_by_scale_or_label");
    if (!Number.isSafeInteger(qtyMilli) || qtyMilli <= 0 || qtyMilli % 1000 !== 0) return refuse("invalid_quantity");
    let approvedBy: string | undefined;
    if (qtyMilli < line.qtyMilli) {
      const check = checkPermission(actor, "line.void", extendQty(line.qtyMilli - qtyMilli, line.unitPrice), approver);
      if (!check.ok) return refuse(check.reason, { check });
      approvedBy = check.approvedBy;
    }
    this.audit("line.qty", actor.employeeId, { from: line.qtyMilli, to: qtyMilli }, line.id, approvedBy);
    line.qtyMilli = qtyMilli;
    for (const child of this.activeLines) if (child.parentLineId === line.id) child.qtyMilli = qtyMilli;
    this.dirty();
    return { ok: true, line };
  }

  overridePrice(lineId: string, unitPrice: number, reason: string, actor: Actor, approver?: Actor): LineResult {
    const locked = this.guard();
    if (locked) return locked;
    const line = this.find(lineId);
    if (!line) return refuse("no_such_line");
    if (!Number.isSafeInteger(unitPrice) || unitPrice < 0) return refuse("invalid_price");
    const amount = Math.abs(extendQty(line.qtyMilli, line.unitPrice) - extendQty(line.qtyMilli, unitPrice));
    const check = checkPermission(actor, "price.override", amount, approver);
    if (!check.ok) return refuse(check.reason, { check });
    line.originalUnitPrice ??= line.unitPrice;
    line.unitPrice = unitPrice;
    line.priceSource = "override";
    line.overrideBy = check.approvedBy ?? actor.employeeId;
    delete line.fixedAmount;
    this.dirty();
    this.audit("price.override", actor.employeeId, { from: line.originalUnitPrice, to: unitPrice, reason }, line.id, check.approvedBy);
    return { ok: true, line };
  }

  discountLine(lineId: string, spec: DiscountSpec, actor: Actor, approver?: Actor): LineResult {
    const locked = this.guard();
    if (locked) return locked;
    const line = this.find(lineId);
    if (!line) return refuse("no_such_line");
    if (!line.discountable) return refuse("not_discountable");
    if (!validDiscount(spec)) return refuse("invalid_discount");
    const extended = lineExtended(line);
    const amount = "pctPpm" in spec ? applyPpm(extended, spec.pctPpm) : Math.min(extended, spec.amount);
    const check = checkPermission(actor, "discount.manual", amount, approver);
    if (!check.ok) return refuse(check.reason, { check });
    const who = { by: actor.employeeId, ...(check.approvedBy !== undefined && { approvedBy: check.approvedBy }) };
    line.manualDiscount = "pctPpm" in spec ? { kind: "pct", ppm: spec.pctPpm, ...who } : { kind: "amount", amount: spec.amount, ...who };
    this.dirty();
    this.audit("discount.manual", actor.employeeId, { amount }, line.id, check.approvedBy);
    return { ok: true, line };
  }

  discountBasket(spec: DiscountSpec | null, actor: Actor, approver?: Actor): CartResult {
    const locked = this.guard();
    if (locked) return locked;
    if (spec === null) {
      this.state.basketManual = null;
      this.dirty();
      return { ok: true };
    }
    if (!validDiscount(spec)) return refuse("invalid_discount");
    const amount = "pctPpm" in spec ? applyPpm(this.totals().total, spec.pctPpm) : spec.amount;
    const check = checkPermission(actor, "discount.manual", amount, approver);
    if (!check.ok) return refuse(check.reason, { check });
    const who = { by: actor.employeeId, ...(check.approvedBy !== undefined && { approvedBy: check.approvedBy }) };
    this.state.basketManual = "pctPpm" in spec ? { ppm: spec.pctPpm, ...who } : { amount: spec.amount, ...who };
    this.dirty();
    this.audit("discount.basket", actor.employeeId, { amount }, this.id, check.approvedBy);
    return { ok: true };
  }

  /** The date of birth is a valid "YYYY-MM-DD" date; the lane's age step checks it first. */
  verifyAge(method: string, actor: Actor, dateOfBirth?: string): CartResult<{ line?: CartLine[] }> {
    const pending = this.pendingAgeChecks;
    if (pending.length === 0) return { ok: true };
    const need = Math.max(...pending.map((l) => l.ageMin ?? 0));
    if (method !== "visual") {
      if (dateOfBirth === undefined) return refuse("dob_required");
      if (ageOnDate(dateOfBirth, this.today()) < need) {
        this.audit("age.refused", actor.employeeId, { need, method }, this.id);
        return refuse("customer_under_age");
      }
    }
    for (const l of pending) {
      l.ageVerifiedBy = actor.employeeId;
      l.ageCheckMethod = method;
    }
    this.audit("age.verified", actor.employeeId, { need, method, lines: pending.length }, this.id);
    return { ok: true, line: pending };
  }

  // Member and coupons change what the promotions give, so they must not move once payment has
  // started: a lower total would leave the customer overpaid with no change.
  setMember(memberId: string | null): CartRefusal | undefined {
    const locked = this.guard();
    if (locked) return locked;
    this.memberId = memberId;
    this.dirty();
    return undefined;
  }

  addCoupon(code: string): CartRefusal | undefined {
    const locked = this.guard();
    if (locked) return locked;
    if (!this.coupons.includes(code)) this.coupons.push(code);
    this.dirty();
    return undefined;
  }

  removeCoupon(code: string): CartRefusal | undefined {
    const locked = this.guard();
    if (locked) return locked;
    this.coupons = this.coupons.filter((c) => c !== code);
    this.dirty();
    return undefined;
  }

  /**
   * The sale as it is put aside, and the audit entry of its suspension for the caller to record
   * once the sale is stored: a suspension the database refused leaves no entry that says it was made.
   */
  suspend(actor: Actor): { snapshot: CartSnapshot; entry: CartAuditEntry } {
    if (this.locked) throw new Error("cannot suspend a sale that has taken payment");
    const entry = this.auditEntry("sale.suspend", actor.employeeId, { lines: this.activeLines.length }, this.id);
    return { snapshot: this.snapshot(actor.employeeId), entry };
  }

  snapshot(employeeId: string): CartSnapshot {
    return structuredClone({
      version: 1 as const,
      id: this.id,
      lines: this.lines,
      memberId: this.memberId,
      coupons: this.coupons,
      basketManual: this.state.basketManual,
      suspendedAt: this.now(),
      suspendedBy: employeeId,
    });
  }

  static recall(snapshot: CartSnapshot, deps: CartDeps, actor: Actor): Cart {
    const cart = new Cart(deps, snapshot.id);
    cart.lines = structuredClone(snapshot.lines);
    cart.nextLineNo = Math.max(0, ...cart.lines.map((l) => l.lineNo)) + 1;
    cart.memberId = snapshot.memberId;
    cart.coupons = [...snapshot.coupons];
    cart.state.basketManual = structuredClone(snapshot.basketManual);
    cart.recallEntry = cart.auditEntry(
      "sale.recall",
      actor.employeeId,
      { suspendedBy: snapshot.suspendedBy, ageMs: cart.now() - snapshot.suspendedAt },
      snapshot.id,
    );
    return cart;
  }

  totals(): CartTotals {
    if (this.cache) return this.cache;
    const now = this.now();
    this.cache = computeCartTotals({
      lines: this.activeLines,
      basketManual: this.state.basketManual,
      promotions: this.catalog.activePromotions(now),
      promoContext: { now, timezone: this.market.timezone, member: this.memberId !== null, coupons: this.coupons },
      taxProfile: this.market.tax,
    });
    return this.cache;
  }

  private auditEntry(action: string, employeeId: string, detail: Record<string, unknown>, entityId?: string, approverId?: string): CartAuditEntry {
    return {
      action,
      employeeId,
      detail,
      at: this.now(),
      ...(entityId !== undefined && { entityId }),
      ...(approverId !== undefined && { approverId }),
    };
  }

  private newLine(product: CatalogProduct, fields: Pick<CartLine, "qtyMilli" | "unitPrice" | "entry"> & Partial<CartLine>): CartLine {
    const line: CartLine = {
      id: this.newId(),
      lineNo: this.nextLineNo++,
      productId: product.id,
      description: product.name,
      receiptName: product.receiptName,
      departmentIds: [...product.departmentIds],
      taxClass: product.taxClass,
      sellUnit: product.sellUnit,
      weighed: product.isWeighed,
      discountable: product.discountable,
      priceSource: "list",
      ageMin: product.ageMin,
      voided: false,
      createdAt: this.now(),
      ...fields,
    };
    this.lines.push(line);
    this.dirty();
    return line;
  }

  private addDeposit(line: CartLine, product: CatalogProduct): void {
    if (product.depositProductId === undefined) return;
    const deposit = this.catalog.product(product.depositProductId);
    if (!deposit) return;
    const unitPrice = this.catalog.unitPrice(deposit.id, this.now(), this.priceList);
    if (unitPrice === null) return;
    this.newLine(deposit, { qtyMilli: line.qtyMilli, unitPrice, entry: line.entry, parentLineId: line.id, discountable: false });
  }
}

/** A discount can only lower a price: no negative amounts, no more than 100%. */
function validDiscount(spec: DiscountSpec): boolean {
  if ("pctPpm" in spec) return Number.isSafeInteger(spec.pctPpm) && spec.pctPpm >= 0 && spec.pctPpm <= PPM_WHOLE;
  return Number.isSafeInteger(spec.amount) && spec.amount >= 0;
}
