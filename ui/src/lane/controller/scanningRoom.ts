// The lane controller's entry and scanning: the keypad's entry buffer and multiplier, typed and
// scanned codes, weighing on the scale, and the item lookup.
import type { SellUnit } from "../../core/catalog/catalogTypes";
import type { CartResult } from "../../core/sale/cart";
import type { CartLine } from "../../core/sale/cartTypes";
import { interpretInput, type ScanSource } from "../../core/scan/interpretInput";
import type { ScanEntry, ScanIntent } from "../../core/scan/scanIntent";
import type { LiveWeight, WeighResult } from "../../devices/scale";
import { readText, type ReadTexts } from "../../core/staff/readTexts";
import { BADGE_NOT_SOLD, FINISH_STEP_FIRST, reasonText, scaleFailureText } from "../laneTexts";
import { PAYMENT_STEPS, type LookupHit, type OverlayKind } from "../laneTypes";
import { NONE, type ControllerState } from "./controllerState";
import type { LineRoom } from "./lineRoom";
import type { PaymentRoom } from "./paymentRoom";
import { errorText } from "../../core/errorText";

const DIGIT = /^[0-9]$/;
const WHOLE = /^[0-9]+$/;
const LOOKUP_LIMIT = 24;

// What a burst over a step says, a scan's and a badge's: neither is an amount nor a payment's
// detail, and a step that is working or paused takes nothing meanwhile.
const OVER_PAYMENT: ReadTexts = { scan: "A scan was read: finish the payment first.", badge: "A badge was read: finish the payment first." };
const OVER_STEP: Partial<Record<OverlayKind, ReadTexts>> = {
  busy: {
    scan: "A scan was read: nothing was added. Scan again once the lane is ready.",
    badge: "A badge was read: nothing was done. The lane is still working.",
  },
  blocked: { scan: "A scan was read: nothing was added while sales are paused.", badge: "A badge was read: nothing was done while sales are paused." },
};
// Over a lookup, an age check or a weighing, a scan is to wait for the step; a badge is said as one.
const OVER_OPEN_STEP: ReadTexts = { scan: FINISH_STEP_FIRST, badge: "A badge was read: finish the open step first." };
const readOverStep = (kind: OverlayKind): ReadTexts => (PAYMENT_STEPS.has(kind) ? OVER_PAYMENT : (OVER_STEP[kind] ?? OVER_OPEN_STEP));

export class ScanningRoom {
  private weighProduct: string | null = null;
  private live: LiveWeight | null = null;

  constructor(
    private readonly s: ControllerState,
    private readonly payments: PaymentRoom,
    private readonly lines: LineRoom,
  ) {}

  // ---- keys and codes ----

  key(k: string): void {
    const s = this.s;
    if (DIGIT.test(k) || k === "00") this.moveOnFromDone();
    const overlay = s.overlay;
    if (overlay.kind === "cash") {
      let entered = overlay.entered;
      if (DIGIT.test(k)) entered = (entered + k).replace(/^0+(?=\d)/, "").slice(0, 7);
      else if (k === "00") entered = (entered + "00").slice(0, 7);
      else if (k === "Backspace") entered = entered.slice(0, -1);
      else if (k === "Clear") entered = "";
      s.overlay = { kind: "cash", entered };
      s.emit();
      return;
    }
    if (overlay.kind !== "none") return;
    if (DIGIT.test(k) || k === "00") s.entry = (s.entry + k).slice(0, 20);
    else if (k === "Backspace") s.entry = s.entry.slice(0, -1);
    else if (k === "Clear") {
      s.entry = "";
      s.multiplier = null;
    }
    s.emit();
  }

  /**
   * Keys typed on the keyboard, in order. Answers what takes them back out: a page that fell
   * behind may hand a reader's first keys over as typing, and once the rest of the burst shows
   * what they were, neither the entry nor a cash amount may keep them.
   */
  typeKeys(keys: readonly string[]): () => void {
    const s = this.s;
    const before = { entry: s.entry, overlay: s.overlay, cart: s.cart };
    // On "Sale complete" they may begin the next sale: taken back, the completed sale shows again.
    const backToDone = s.overlay.kind === "done" ? s.returnPoint() : null;
    for (const k of keys) this.key(k);
    const after = { entry: s.entry, overlay: s.overlay, cart: s.cart };
    return () => {
      // Only what these keys did: whatever changed the step since stays, and so do digits added to
      // the entry after them (a tap on the pad while the reader sent).
      if (s.overlay !== after.overlay || !s.entry.startsWith(after.entry)) return;
      const typedSince = s.entry.slice(after.entry.length);
      if (s.cart === before.cart) {
        s.entry = before.entry + typedSince;
        s.overlay = before.overlay;
      } else if (backToDone && s.cart === after.cart && typedSince === "" && s.cart.allLines.length === 0) {
        backToDone();
      } else {
        // The sale they began has gone on since: it stays, without them.
        s.entry = typedSince;
      }
      s.emit();
    };
  }

  multiply(): void {
    const s = this.s;
    this.moveOnFromDone();
    const n = Number(s.entry);
    if (WHOLE.test(s.entry) && n >= 1 && n <= 99) {
      s.multiplier = n;
      s.entry = "";
    } else {
      s.say("warning", "Type a quantity (1–99), then press ×");
    }
    s.emit();
  }

  /** Whether Enter now enters the typed code, which prices it. */
  entersCode(): boolean {
    return this.s.overlay.kind === "none" && this.s.entry !== "";
  }

  enter(): Promise<void> | void {
    const s = this.s;
    if (s.overlay.kind === "cash") return this.payments.confirmCash();
    if (s.overlay.kind !== "none") return;
    if (s.entry === "") {
      if (s.store.get().saleActive) return this.payments.openTender();
      return;
    }
    const code = s.entry;
    s.entry = "";
    return this.handleCode(code, "keypad");
  }

  scan(text: string): Promise<void> | void {
    const s = this.s;
    // A badge sells nothing, even where a product holds its UID, and leaves a completed sale on
    // screen. The badges are held in memory, so that a scan never waits for the database: read as
    // the lane boots, and again after a staff save on this page and a catalogue reload. A badge
    // enrolled on another page since is no product's code, as a staff save refuses that and a
    // product save or import refuses a code that is a badge; so a badge that is a product's code
    // dates from before those checks, and the boot's read holds it.
    if ((s.overlay.kind === "none" || s.overlay.kind === "done") && s.deps.isBadge(text)) {
      s.notify("warning", BADGE_NOT_SOLD);
      return;
    }
    this.moveOnFromDone();
    const kind = s.overlay.kind;
    if (kind === "none") return this.handleCode(text, "scan");
    // A supervisor's badge goes into the approval wherever the focus is in the step; the step's own button signs off.
    if (kind === "approval") return this.lines.readIntoApproval(text);
    if (kind === "unknown_payment") return this.payments.readIntoResolve(text);
    // Every other burst over a step enters nothing, and the cashier is told what was read.
    return readText(readOverStep(kind), (uid) => s.deps.badgeHolder(uid), text).then((said) => {
      s.say("warning", said);
      s.emit();
    });
  }

  /**
   * A scan, a digit or "00", or × on "Sale complete" is for the next customer: the next sale
   * begins as "Next customer" begins it, and the input then acts on it, so that "3 × scan" rings 3.
   */
  private moveOnFromDone(): void {
    if (this.s.overlay.kind === "done") this.s.newSale();
  }

  handleCode(text: string, source: ScanSource): Promise<void> | void {
    const s = this.s;
    if (s.sellingBlockedNow()) {
      s.overlay = s.blockedOverlay();
      s.emit();
      return;
    }
    if (s.cart.isLocked) {
      s.say("warning", "Payment started: void the payment to add items");
      s.emit();
      return;
    }
    let code = text;
    if (s.multiplier !== null) {
      code = `${s.multiplier}*${text}`;
      s.multiplier = null;
    }
    return this.applyIntent(interpretInput(code, source, s.deps.codes, { minorDigits: s.deps.market.minorDigits }));
  }

  applyIntent(intent: ScanIntent): Promise<void> | void {
    const s = this.s;
    switch (intent.kind) {
      case "item": {
        const added = s.cart.addFromIntent(intent, s.deps.cashier);
        if (!added.ok && added.check) {
          this.lines.askApproval("Sell expired item", "The barcode shows this item is past its expiry date.", added.check, (approver) => {
            this.afterAdd(s.cart.addFromIntent(intent, s.deps.cashier, approver));
          });
        } else if (!added.ok) {
          s.say("error", reasonText(added.reason));
        } else {
          this.afterAdd(added);
        }
        break;
      }
      case "needs_weight":
        return this.startWeigh(intent.productId, intent.code, intent.entry);
      case "unknown_code":
        s.say("error", `Item not found (${intent.code}). Use Lookup or call a supervisor.`);
        break;
      case "bad_check_digit":
        s.say("error", "Barcode misread. Scan again.");
        break;
      case "invalid_entry":
        s.say("error", intent.reason);
        break;
    }
    s.emit();
  }

  afterAdd(result: CartResult<{ line: CartLine }>): void {
    const s = this.s;
    if (!result.ok) {
      s.say("error", reasonText(result.reason));
      return;
    }
    s.lastAddedId = result.line.id;
    s.selectedLineId = result.line.id;
    if (s.cart.pendingAgeChecks.length > 0) this.lines.openAgeCheck();
  }

  // ---- weighing ----

  onLive(live: LiveWeight | null): void {
    const s = this.s;
    this.live = live;
    if (s.overlay.kind !== "weigh") return;
    s.overlay = { ...s.overlay, liveText: this.liveText(), stable: live?.stable ?? false };
    s.emit();
  }

  liveText(): string {
    return this.live ? `${(this.live.grams / 1000).toFixed(3)} kg` : "\u2014 kg";
  }

  unitPriceText(productId: string, sellUnit: SellUnit): string {
    const price = this.s.deps.catalog.unitPrice(productId, this.s.now(), "regular");
    return price === null ? "" : `${this.s.fmt(price)} per ${sellUnit}`;
  }

  async startWeigh(productId: string, code: string, entry: ScanEntry): Promise<void> {
    const s = this.s;
    const scale = s.deps.scale;
    const product = s.deps.catalog.product(productId);
    if (!scale || !product) {
      s.say("error", "Scale not available");
      s.emit();
      return;
    }
    s.abortWeighing();
    const abort = new AbortController();
    s.weighAbort = abort;
    this.weighProduct = productId;
    const priceText = this.unitPriceText(productId, product.sellUnit);
    s.overlay = { kind: "weigh", name: product.name, liveText: this.liveText(), stable: false, priceText };
    s.emit();
    const result: WeighResult = await scale
      .weigh(abort.signal)
      .catch((e: unknown) => ({ ok: false, reason: errorText(e) }) as unknown as WeighResult);
    // A weight that arrives after Cancel, or for an earlier attempt, is dropped.
    if (s.overlay.kind !== "weigh" || s.weighAbort !== abort) return;
    s.weighAbort = null;
    if (result.ok) {
      s.overlay = NONE;
      this.afterAdd(s.cart.addWeighed(productId, result.grams, entry === "plu" ? "plu" : "scale", code));
    } else if (result.reason !== "cancelled") {
      s.overlay = { kind: "weigh", name: product.name, liveText: this.liveText(), stable: false, priceText, error: scaleFailureText(result.reason, result.grams ?? this.live?.grams) };
    }
    s.emit();
  }

  retryWeigh(): Promise<void> | void {
    const product = this.weighProduct;
    if (this.s.overlay.kind !== "weigh" || product === null) return;
    return this.startWeigh(product, product, "plu");
  }

  cancelWeigh(): void {
    this.s.abortWeighing();
    this.s.overlay = NONE;
    this.s.emit();
  }

  // ---- lookup ----

  lookupResults(query: string): LookupHit[] {
    const s = this.s;
    const at = s.now();
    return s.deps
      .search(query)
      .slice(0, LOOKUP_LIMIT)
      .map((p) => {
        const price = s.deps.catalog.unitPrice(p.id, at, "regular");
        const unit = p.sellUnit === "each" ? "" : `/${p.sellUnit}`;
        return { productId: p.id, name: p.name, priceText: price === null ? "\u2014" : s.fmt(price) + unit, weighed: p.isWeighed };
      });
  }

  openLookup(): void {
    if (this.payments.holdsStep()) return;
    this.s.overlay = { kind: "lookup", query: "", results: this.lookupResults("") };
    this.s.emit();
    this.lookUpAgainOnceCaughtUp();
  }

  lookup(query: string): void {
    if (this.s.overlay.kind !== "lookup") return;
    this.s.overlay = { kind: "lookup", query, results: this.lookupResults(query) };
    this.s.emit();
    this.lookUpAgainOnceCaughtUp();
  }

  /**
   * The lookup answers at once from what the page holds, as the cashier types, and again once the
   * page has caught up with what another page saved (a product, a price, a category's new name).
   * A pick from it is priced only once caught up.
   */
  private lookUpAgainOnceCaughtUp(): void {
    void this.s.deps.catchUp?.().then((read) => {
      const overlay = this.s.overlay;
      if (!read || overlay.kind !== "lookup") return;
      this.s.overlay = { kind: "lookup", query: overlay.query, results: this.lookupResults(overlay.query) };
      this.s.emit();
    });
  }

  pickLookup(productId: string): Promise<void> | void {
    const s = this.s;
    const product = s.deps.catalog.product(productId);
    if (!product) return;
    if (s.sellingBlockedNow()) {
      s.overlay = s.blockedOverlay();
      s.emit();
      return;
    }
    s.overlay = NONE;
    const qtyMilli = (s.multiplier ?? 1) * 1000;
    s.multiplier = null;
    if (product.isWeighed) return this.startWeigh(product.id, product.id, "manual");
    return this.applyIntent({ kind: "item", productId: product.id, qtyMilli, code: product.id, entry: "manual" });
  }

  closeOverlay(): void {
    const kind = this.s.overlay.kind;
    if (kind !== "lookup" && kind !== "tender" && kind !== "recall" && kind !== "cash") return;
    this.s.overlay = NONE;
    this.s.emit();
  }
}
