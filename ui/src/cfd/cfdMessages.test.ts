import { expect, test } from "vitest";
import { moneyFormatter } from "../devices/moneyFormatter";
import { cfdStateOf } from "../lane/cfdView";
import type { LaneLineView, LaneOverlay, LaneScreenState } from "../lane/laneTypes";
import { readCfdMessage } from "./cfdMessages";

// The display drops a snapshot whose state it does not recognise, so a field the lane sends in a
// shape the display does not expect would leave the customer's screen frozen.

const { fmt } = moneyFormatter("GHS", "en-GH");
const line: LaneLineView = {
  id: "l1",
  lineNo: 1,
  name: "Milo 400 g",
  qtyText: "1 × GH₵14.50",
  amountText: "GH₵14.50",
  discounts: [{ label: "Promo", amountText: "−GH₵1.00" }],
  voided: false,
  ageRestricted: false,
  ageVerified: false,
  overridden: false,
  child: false,
};

test.each<{ overlay: LaneOverlay; lastAddedId: string | null }>([
  { overlay: { kind: "none" }, lastAddedId: null },
  { overlay: { kind: "none" }, lastAddedId: "l1" },
  { overlay: { kind: "weigh", name: "Yam", liveText: "— kg", stable: false, priceText: "" }, lastAddedId: "l1" },
  { overlay: { kind: "momo", step: "details", network: "MTN", msisdn: "" }, lastAddedId: "l1" },
  { overlay: { kind: "momo", step: "waiting", network: "MTN", msisdn: "024", message: "" }, lastAddedId: "l1" },
  { overlay: { kind: "card", message: "" }, lastAddedId: "l1" },
  { overlay: { kind: "done", receiptNo: "R1", totalText: "GH₵13.50", changeText: "GH₵0.00", changeMinor: 0, fiscal: "none", printed: false }, lastAddedId: "l1" },
  { overlay: { kind: "blocked", reason: "evat", title: "", detail: "" }, lastAddedId: null },
])("the display reads what the lane sends on the $overlay.kind step", ({ overlay, lastAddedId }) => {
  const lane = { overlay, lines: [line], lastAddedId, itemCount: 1, subtotalText: "GH₵14.50", totalText: "GH₵13.50", dueText: "GH₵13.50" };
  const state = cfdStateOf(lane as unknown as LaneScreenState, 100, fmt);
  const sent = structuredClone({ type: "snapshot", epoch: "e", seq: 1, sentAt: 0, state });
  expect(readCfdMessage(sent)).toEqual(sent);
});
