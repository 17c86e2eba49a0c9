// What the customer display is sent after each publish of the lane.
import type { CfdMode, CfdState } from "../cfd/cfdState";
import type { LaneOverlay, LaneScreenState } from "./laneTypes";
import type { Fmt } from "./screenState";

const CFD_LINES = 30;

function cfdMode(overlay: LaneOverlay, state: LaneScreenState): CfdMode {
  switch (overlay.kind) {
    case "weigh":
      return "weighing";
    case "tender":
    case "cash":
      return "tender";
    case "momo":
    case "card":
      return "card_prompt";
    case "done":
      return "thanks";
    case "blocked":
      return "lane_closed";
    default:
      return state.lines.length > 0 ? "cart" : "idle";
  }
}

function cardPrompt(overlay: LaneOverlay): string | undefined {
  if (overlay.kind === "momo" && overlay.step === "waiting") return overlay.message || "Approve the payment on your phone";
  if (overlay.kind === "card") return overlay.message;
  return undefined;
}

/** The display's view of a published lane state; `discountTotal` is the cart's, in minor units. */
export function cfdStateOf(state: LaneScreenState, discountTotal: number, fmt: Fmt): CfdState {
  const overlay = state.overlay;
  const lines = state.lines
    .filter((l) => !l.voided && !l.child)
    .slice(-CFD_LINES)
    .map((l) => ({
      id: l.id,
      description: l.name,
      qtyText: l.qtyText,
      amountText: l.amountText,
      ...(l.discounts.length > 0 && { savingsText: l.discounts.map((d) => d.amountText).join(" ") }),
    }));
  const prompt = cardPrompt(overlay);
  return {
    mode: cfdMode(overlay, state),
    lines,
    ...(state.lastAddedId !== null && { lastAddedId: state.lastAddedId }),
    itemCount: state.itemCount,
    subtotalText: state.subtotalText,
    ...(discountTotal !== 0 && { savingsText: fmt(discountTotal) }),
    totalText: state.totalText,
    dueText: state.dueText,
    ...(overlay.kind === "done" && { changeText: overlay.changeText }),
    ...(overlay.kind === "weigh" && { liveWeightText: overlay.liveText }),
    ...(prompt !== undefined && { cardPrompt: prompt }),
    receiptChoice: overlay.kind === "done",
    language: "en",
  };
}
