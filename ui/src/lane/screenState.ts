// How the published lane state is derived from the cart, the payments and the controller's own
// fields. Pure functions: the controller hands in what it holds.
import { shownText } from "../core/config/shownText";
import type { Cart } from "../core/sale/cart";
import { lineExtended } from "../core/sale/cartLineMath";
import type { CartLine, CartTotals } from "../core/sale/cartTypes";
import type { MarketProfile } from "../core/pricing/market";
import type { SaleContext } from "../core/sale/saleContext";
import type { TenderLine } from "../core/sale/tenderTypes";
import { stands, type TenderSet } from "../core/sale/tenderSet";
import {
  MOMO_NETWORKS,
  type DeviceHealth,
  type LaneBanner,
  type LaneLineView,
  type LaneOverlay,
  type LaneScreenState,
  type LaneTenderView,
  type LaneToast,
  type QuickCashOption,
} from "./laneTypes";

export type Fmt = (minor: number) => string;

/** Money texts repeat on every publish; formatting each amount once keeps a long cart's publish short. */
export function rememberingFmt(fmt: Fmt, limit = 10_000): Fmt {
  const texts = new Map<number, string>();
  return (minor) => {
    let text = texts.get(minor);
    if (text === undefined) {
      if (texts.size >= limit) texts.clear();
      text = fmt(minor);
      texts.set(minor, text);
    }
    return text;
  };
}

const MINUS = "\u2212";
const TIMES = "\u00d7";
const QUICK_CASH_STEPS = [500, 1000, 5000, 10000, 20000];

/** Cash buttons for an amount due: the exact amount, then up to three round-ups. */
export function quickCash(due: number, fmt: Fmt): QuickCashOption[] {
  if (due <= 0) return [];
  const ups = new Set<number>();
  for (const step of QUICK_CASH_STEPS) {
    const up = Math.ceil(due / step) * step;
    if (up > due) ups.add(up);
  }
  const kept = [...ups].sort((a, b) => a - b).slice(0, 3);
  return [{ label: `Exact ${fmt(due)}`, minor: due }, ...kept.map((minor) => ({ label: fmt(minor), minor }))];
}

export function pendingBanner(count: number): LaneBanner | null {
  if (count <= 0) return null;
  return { tone: "info", text: `${count} ${count === 1 ? "sale" : "sales"} waiting for payment confirmation`, action: "pending" };
}

/** Units as a plain number: 3, 1.5. */
const plainQty = (qtyMilli: number) => String(qtyMilli / 1000);

export function qtyText(line: CartLine, fmt: Fmt): string {
  if (line.fixedAmount !== undefined) return "Scale label";
  if (line.sellUnit === "each") return `${plainQty(line.qtyMilli)} ${TIMES} ${fmt(line.unitPrice)}`;
  return `${(line.qtyMilli / 1000).toFixed(3)} ${line.sellUnit} ${TIMES} ${fmt(line.unitPrice)}/${line.sellUnit}`;
}

export function lineView(line: CartLine, totals: CartTotals, fmt: Fmt): LaneLineView {
  const lt = line.voided ? undefined : totals.lines.get(line.id);
  const amount = lt ? lt.extended : lineExtended(line);
  return {
    id: line.id,
    lineNo: line.lineNo,
    name: line.description,
    qtyText: qtyText(line, fmt),
    amountText: fmt(amount),
    discounts: (lt?.discounts ?? []).map((d) => ({ label: d.label, amountText: `${MINUS}${fmt(d.amount)}` })),
    voided: line.voided,
    ageRestricted: line.ageMin !== null,
    ageVerified: line.ageVerifiedBy !== undefined,
    overridden: line.priceSource === "override",
    child: line.parentLineId !== undefined,
  };
}

export function tenderView(line: TenderLine, market: MarketProfile, fmt: Fmt): LaneTenderView {
  const label = market.tenders.find((t) => t.kind === line.kind)?.label ?? line.kind;
  // A payment still awaiting its answer has credited nothing yet; the cashier needs the amount asked for.
  const unresolved = line.status === "pending" || line.status === "unknown";
  const amount = line.kind === "cash" ? (line.tendered ?? line.amount) : unresolved ? line.requested : line.amount;
  return { id: line.id, label, amountText: fmt(amount), status: line.status };
}

/**
 * Whether the cashier is shown a payment: one that stands, or one a void gave back while another
 * payment of the sale could not be voided (money to hand back). An attempt that took nothing
 * (declined, cancelled, or voided at once by its own session) is no payment of the sale.
 */
export const listedPayment = (line: TenderLine): boolean => stands(line) || (line.status === "reversed" && line.amount > 0);

export const INITIAL_DEVICES: DeviceHealth = { scanner: "ok", scale: "ok", printer: "ok", payment: "ok", evat: "ok", evatPending: 0 };

/** What the controller holds that the state is built from. */
export interface ScreenInputs {
  context: SaleContext;
  market: MarketProfile;
  fmt: Fmt;
  cashierName: string;
  entry: string;
  multiplier: number | null;
  cart: Cart | null;
  tender: TenderSet | null;
  selectedLineId: string | null;
  lastAddedId: string | null;
  overlay: LaneOverlay;
  toast: LaneToast | null;
  devices: DeviceHealth;
  suspendedCount: number;
  pendingCount: number;
  integrated: { card: boolean; momo: boolean };
}

export function buildScreenState(s: ScreenInputs): LaneScreenState {
  const { cart, tender, fmt } = s;
  const totals = cart?.totals() ?? null;
  const totalMinor = tender ? tender.total : (totals?.total ?? 0);
  const dueMinor = tender ? tender.due : totalMinor;
  const selected = s.selectedLineId !== null && cart?.find(s.selectedLineId) ? s.selectedLineId : null;
  return {
    storeName: shownText(s.context.storeName),
    laneCode: shownText(s.context.terminalCode),
    cashierName: s.cashierName,
    training: s.context.training,
    entry: s.entry,
    multiplier: s.multiplier,
    lines: cart && totals ? cart.allLines.map((l) => lineView(l, totals, fmt)) : [],
    selectedLineId: selected,
    lastAddedId: s.lastAddedId,
    itemCount: totals?.itemCount ?? 0,
    subtotalText: fmt(totals?.subtotal ?? 0),
    discountText: totals && totals.discountTotal !== 0 ? `${MINUS}${fmt(totals.discountTotal)}` : null,
    taxText: fmt(totals?.taxTotal ?? 0),
    totalText: fmt(totalMinor),
    dueText: fmt(Math.max(0, dueMinor)),
    dueMinor,
    totalMinor,
    tenders: tender ? tender.tenders.filter(listedPayment).map((t) => tenderView(t, s.market, fmt)) : [],
    memberText: cart?.member ? `Member ${cart.member}` : null,
    overlay: s.overlay,
    toast: s.toast,
    devices: s.devices,
    suspendedCount: s.suspendedCount,
    saleActive: (cart?.activeLines.length ?? 0) > 0 || (tender?.tenders.length ?? 0) > 0,
    locked: cart?.isLocked ?? false,
    quickCash: quickCash(dueMinor, fmt),
    momoNetworks: [...MOMO_NETWORKS],
    banner: pendingBanner(s.pendingCount),
    pendingCount: s.pendingCount,
    integrated: { ...s.integrated },
  };
}
