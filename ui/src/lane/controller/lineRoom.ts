// The lane controller's line operations, supervisor approvals, age checks and suspended sales.
import { LINE_QUANTITY_LIMIT, MONEY_LIMIT_MINOR } from "../../core/pricing/amountLimits";
import { grouped, readCountText } from "../../core/pricing/typedAmounts";
import { Cart, type CartResult } from "../../core/sale/cart";
import type { CartSnapshot } from "../../core/sale/cartTypes";
import { takenText } from "../../core/sale/recovery/takenText";
import { checkPermission, type Actor } from "../../core/staff/permissions";
import { formatStoreTime } from "../../core/time/storeTime";
import { FINISH_STEP_FIRST, reasonText, SUPERVISOR_NOT_RECOGNISED } from "../laneTexts";
import type { RecallEntry } from "../laneTypes";
import { readBadgeIntoStep } from "./badgeIntoStep";
import { NONE, type ApprovalAction, type ApprovalQuestion, type ControllerState } from "./controllerState";
import { errorText } from "../../core/errorText";

/** A real calendar date written YYYY-MM-DD. */
function isCalendarDate(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const [y, m, d] = text.split("-").map(Number) as [number, number, number];
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

export class LineRoom {
  private suspending = false;
  private recalling = false;

  constructor(private readonly s: ControllerState) {}

  // ---- line operations ----

  selectLine(lineId: string): void {
    this.s.selectedLineId = lineId;
    this.s.emit();
  }

  selected(): string | null {
    const s = this.s;
    if (s.selectedLineId !== null && s.cart.find(s.selectedLineId)) return s.selectedLineId;
    const last = s.cart.activeLines.at(-1);
    if (last) return last.id;
    s.say("warning", "Select an item first");
    return null;
  }

  /** Runs a line change; a refusal a supervisor could lift opens the approval step for it. */
  private lineChange(change: (approver?: Actor) => CartResult<object>, title: string, detail: string, onDone?: () => void): void {
    const result = change();
    if (result.ok) onDone?.();
    else if (result.check) {
      this.askApproval(title, detail, result.check, (approver) => {
        const approved = change(approver);
        if (approved.ok) onDone?.();
        return approved;
      });
    } else this.s.say("error", reasonText(result.reason));
  }

  voidSelected(): void {
    const s = this.s;
    const id = this.selected();
    if (id !== null) {
      const description = s.cart.find(id)?.description ?? "";
      this.lineChange((a) => s.cart.voidLine(id, s.deps.cashier, a), "Void item", description, () => {
        s.say("info", "Item voided");
        s.selectedLineId = null;
      });
    }
    s.emit();
  }

  setQuantity(): void {
    const s = this.s;
    const id = this.selected();
    if (id !== null) {
      const read = readCountText(s.entry, LINE_QUANTITY_LIMIT);
      const n = read.ok ? read.value : 0;
      if (!read.ok && read.reason === "too_large") {
        s.say("warning", `Type a quantity up to ${grouped(LINE_QUANTITY_LIMIT)}, then press Qty`);
      } else if (n < 1) {
        s.say("warning", "Type the new quantity, then press Qty");
      } else {
        s.entry = "";
        this.lineChange((a) => s.cart.setQuantity(id, n * 1000, s.deps.cashier, a), "Reduce quantity", `New quantity ${n}`);
      }
    }
    s.emit();
  }

  overridePrice(): void {
    const s = this.s;
    const id = this.selected();
    if (id !== null) {
      // The entry holds pesewas: the keypad has no decimal point.
      const read = readCountText(s.entry, MONEY_LIMIT_MINOR);
      if (!read.ok && read.reason === "too_large") {
        s.say("warning", `Type a price up to ${s.fmt(MONEY_LIMIT_MINOR)}, then press Price`);
      } else if (!read.ok) {
        s.say("warning", "Type the new price, then press Price");
      } else {
        const price = read.value;
        s.entry = "";
        this.lineChange(
          (a) => s.cart.overridePrice(id, price, "cashier entry", s.deps.cashier, a),
          "Change price",
          `New price ${s.fmt(price)}`,
        );
      }
    }
    s.emit();
  }

  discountSelected(): void {
    const s = this.s;
    const id = this.selected();
    if (id !== null) {
      const pct = Number(s.entry);
      if (s.entry === "" || !(pct > 0 && pct <= 100)) {
        s.say("warning", "Type a % (1–100), then press Disc %");
      } else {
        s.entry = "";
        this.lineChange(
          (a) => s.cart.discountLine(id, { pctPpm: pct * 10_000 }, s.deps.cashier, a),
          `Discount ${pct}%`,
          "Manual discount",
        );
      }
    }
    s.emit();
  }

  // ---- approvals ----

  askApproval(title: string, detail: string, question: ApprovalQuestion, action: ApprovalAction): void {
    this.s.pendingApproval = action;
    this.s.approvalQuestion = { permission: question.permission, amount: question.amount };
    this.s.overlay = { kind: "approval", title, detail };
  }

  /** A reader's burst on the approval step: see `readBadgeIntoStep`. Approve signs off. */
  readIntoApproval(text: string): Promise<void> | void {
    const s = this.s;
    const action = s.pendingApproval;
    const question = s.approvalQuestion;
    if (s.overlay.kind !== "approval") return;
    if (!action || !question) {
      // The step only says why an approval was refused: there is nothing left to fill in.
      s.say("warning", FINISH_STEP_FIRST);
      s.emit();
      return;
    }
    return readBadgeIntoStep(s, text, {
      // Read for this request: one opened or closed meanwhile takes nothing of it.
      open: () => s.overlay.kind === "approval" && s.pendingApproval === action,
      allows: (a) => checkPermission(s.deps.cashier, question.permission, question.amount, a).ok,
      fill: (badge) => {
        if (s.overlay.kind === "approval") s.overlay = { kind: "approval", title: s.overlay.title, detail: s.overlay.detail, badge };
      },
      refuse: (notice) => {
        if (s.overlay.kind === "approval") s.overlay = { ...s.overlay, error: notice };
      },
      then: "press Approve.",
    });
  }

  async approve(credential: string): Promise<void> {
    const s = this.s;
    const action = s.pendingApproval;
    // An empty field (a second press, after the first emptied it) is no attempt: nothing is
    // checked, and no unknown sign-in is recorded.
    if (s.overlay.kind !== "approval" || !action || credential.trim() === "") return;
    let actor: Actor | null;
    try {
      actor = await s.deps.authenticate(credential);
    } catch (e) {
      if (s.overlay.kind !== "approval" || s.pendingApproval !== action) return;
      s.overlay = { ...s.overlay, error: `Could not check the credential: ${errorText(e)}` };
      s.emit();
      return;
    }
    // The credential was given for this request: one opened while it was checked is not approved by it.
    if (s.pendingApproval !== action) return;
    await this.finishApprove(actor);
  }

  async finishApprove(actor: Actor | null): Promise<void> {
    const s = this.s;
    const overlay = s.overlay;
    const action = s.pendingApproval;
    if (overlay.kind !== "approval" || !action) return;
    if (!actor) {
      s.overlay = { ...overlay, error: SUPERVISOR_NOT_RECOGNISED };
      s.emit();
      return;
    }
    const result = action(actor);
    if (result && !result.ok) {
      s.overlay = { ...overlay, error: reasonText(result.reason) };
      s.emit();
      return;
    }
    s.pendingApproval = null;
    s.overlay = NONE;
    if (s.cart.pendingAgeChecks.length > 0) this.openAgeCheck();
    s.emit();
    await result?.next?.();
  }

  cancelApproval(): void {
    this.s.pendingApproval = null;
    this.s.overlay = NONE;
    this.s.emit();
  }

  // ---- age checks ----

  openAgeCheck(): void {
    const waiting = this.s.cart.pendingAgeChecks;
    this.s.overlay = { kind: "age", need: Math.max(...waiting.map((l) => l.ageMin ?? 0)), items: waiting.map((l) => l.description) };
  }

  ageConfirmVisual(): void {
    this.s.cart.verifyAge("visual", this.s.deps.cashier);
    this.s.overlay = NONE;
    this.s.emit();
  }

  ageConfirmDob(dob: string): void {
    const s = this.s;
    const overlay = s.overlay;
    if (overlay.kind !== "age") return;
    const result = isCalendarDate(dob) ? s.cart.verifyAge("dob_entry", s.deps.cashier, dob) : null;
    if (result?.ok) s.overlay = NONE;
    else {
      const error = result?.reason === "customer_under_age" ? "Customer is under age. Remove the item." : "Enter a valid date of birth";
      s.overlay = { ...overlay, error };
    }
    s.emit();
  }

  ageRefuse(): void {
    const s = this.s;
    const targets = s.cart.pendingAgeChecks.filter((l) => l.parentLineId === undefined).map((l) => l.id);
    const removal = (approver?: Actor): CartResult<object> | undefined => {
      let last: CartResult<object> | undefined;
      for (const id of targets) {
        if (!s.cart.find(id)) continue;
        last = s.cart.voidLine(id, s.deps.cashier, approver);
        if (!last.ok) return last;
      }
      return last;
    };
    const result = removal();
    if (result && !result.ok && result.check) {
      this.askApproval("Remove age-restricted items", `${targets.length} item(s)`, result.check, (a) => removal(a));
    } else {
      if (result && !result.ok) s.say("error", reasonText(result.reason));
      s.overlay = NONE;
    }
    s.emit();
  }

  // ---- suspended sales ----

  suspend(): Promise<void> {
    return this.s.track(this.suspendSale());
  }

  private async suspendSale(): Promise<void> {
    const s = this.s;
    // A second press would store the same sale again, fail, and report the stored sale as not suspended.
    if (this.suspending || s.stopped) return;
    if (s.cart.activeLines.length === 0) {
      s.say("warning", "Nothing to suspend");
      s.emit();
      return;
    }
    if (s.cart.isLocked) {
      s.say("error", "Payment taken: finish or void it first");
      s.emit();
      return;
    }
    // The money a restored sale took goes with it: recalled, it is said again.
    const taken = s.takenNow();
    const suspension = s.cart.suspend(s.deps.cashier);
    const snapshot = { ...suspension.snapshot, ...(taken.length > 0 && { taken: [...taken] }) };
    this.suspending = true;
    try {
      await s.checkpointWrites;
      await s.deps.saveSuspended(snapshot);
    } catch (e) {
      s.say("error", `Could not suspend the sale: ${errorText(e)}. It is still on screen.`);
      s.emit();
      return;
    } finally {
      this.suspending = false;
    }
    s.audit(suspension.entry);
    s.suspendedCount += 1;
    s.checkpointSignature = "";
    s.say("success", "Sale suspended");
    s.startSale();
  }

  private recallEntry(snapshot: CartSnapshot): RecallEntry {
    const s = this.s;
    const totals = Cart.recall(snapshot, s.cartDeps(), s.deps.cashier).totals();
    return {
      id: snapshot.id,
      whenText: formatStoreTime(snapshot.suspendedAt, "time", s.deps.market.timezone),
      itemCount: totals.itemCount,
      totalText: s.fmt(totals.total),
      by: snapshot.suspendedBy,
    };
  }

  private async suspendedSales(): Promise<CartSnapshot[] | null> {
    try {
      return await this.s.deps.loadSuspended();
    } catch (e) {
      this.s.say("error", `Could not load the suspended sales: ${errorText(e)}`);
      this.s.emit();
      return null;
    }
  }

  async openRecall(): Promise<void> {
    const s = this.s;
    if (s.store.get().saleActive) {
      s.say("warning", "Finish or suspend the current sale first");
      s.emit();
      return;
    }
    const stored = await this.suspendedSales();
    if (!stored) return;
    s.suspendedCount = stored.length;
    s.overlay = { kind: "recall", carts: stored.map((snapshot) => this.recallEntry(snapshot)) };
    s.emit();
  }

  recall(cartId: string): Promise<void> {
    return this.s.track(this.recallSale(cartId));
  }

  private async recallSale(cartId: string): Promise<void> {
    // A second press would take the same stored sale again.
    if (this.recalling || this.s.stopped) return;
    this.recalling = true;
    try {
      await this.takeSuspended(cartId);
    } finally {
      this.recalling = false;
    }
  }

  private async takeSuspended(cartId: string): Promise<void> {
    const s = this.s;
    const stored = await this.suspendedSales();
    const snapshot = stored?.find((c) => c.id === cartId);
    if (!snapshot || s.keepsPaidSale()) return;
    // Removed before it is taken: a stored copy left behind could be recalled and sold again.
    try {
      await s.deps.removeSuspended(cartId);
    } catch (e) {
      s.say("error", `Could not recall the sale: ${errorText(e)}. It is still among the suspended sales.`);
      s.emit();
      return;
    }
    const cart = Cart.recall(snapshot, s.cartDeps(), s.deps.cashier);
    s.useCart(cart, snapshot.taken);
    // Another cashier's sale, kept for her when she left it open: she is to hear how it ends.
    const kept = snapshot.keptMessage !== undefined && snapshot.suspendedBy !== s.deps.cashier.employeeId;
    if (kept) s.keptFor = { employeeId: snapshot.suspendedBy, at: snapshot.suspendedAt };
    if (cart.recallEntry) s.audit(cart.recallEntry);
    s.suspendedCount = Math.max(0, s.suspendedCount - 1);
    s.overlay = NONE;
    // A sale kept here for its cashier after a restart or a take-over may have taken money before.
    const taken = takenText(snapshot.taken, s.fmt);
    if (taken) s.say("warning", `Sale recalled. ${taken}`);
    else s.say("info", "Sale recalled");
    s.emit();
  }
}
