import { describe, expect, test } from "vitest";
import { moneyFormatter } from "../devices/moneyFormatter";
import { cfdStateOf } from "./cfdView";
import type { LaneLineView, LaneOverlay, LaneScreenState } from "./laneTypes";

const { fmt } = moneyFormatter("GHS", "en-GH");

const line = (n: number, fields: Partial<LaneLineView> = {}): LaneLineView => ({
  id: `l${n}`,
  lineNo: n,
  name: `Item ${n}`,
  qtyText: "1 × GH₵1.00",
  amountText: "GH₵1.00",
  discounts: [],
  voided: false,
  ageRestricted: false,
  ageVerified: false,
  overridden: false,
  child: false,
  ...fields,
});

const laneState = (overlay: LaneOverlay, lines: LaneLineView[] = [line(1)]) =>
  ({ overlay, lines, lastAddedId: null, itemCount: lines.length, subtotalText: "S", totalText: "T", dueText: "D" }) as unknown as LaneScreenState;

describe("display mode by open step", () => {
  test.each<{ overlay: LaneOverlay; mode: string }>([
    { overlay: { kind: "weigh", name: "x", liveText: "— kg", stable: false, priceText: "" }, mode: "weighing" },
    { overlay: { kind: "cash", entered: "" }, mode: "tender" },
    { overlay: { kind: "momo", step: "details", network: "MTN", msisdn: "" }, mode: "card_prompt" },
    { overlay: { kind: "blocked", reason: "evat", title: "", detail: "" }, mode: "lane_closed" },
    { overlay: { kind: "approval", title: "", detail: "" }, mode: "cart" },
    { overlay: { kind: "lookup", query: "", results: [] }, mode: "cart" },
  ])("$overlay.kind gives $mode", ({ overlay, mode }) => {
    expect(cfdStateOf(laneState(overlay), 0, fmt).mode).toBe(mode);
  });

  test("a new empty sale is idle; a cart whose lines are all voided is a cart with no lines", () => {
    expect(cfdStateOf(laneState({ kind: "none" }, []), 0, fmt).mode).toBe("idle");
    const voided = cfdStateOf(laneState({ kind: "none" }, [line(1, { voided: true })]), 0, fmt);
    expect([voided.mode, voided.lines]).toEqual(["cart", []]);
  });
});

test("only the last 30 sellable lines are sent, with their discounts joined", () => {
  const lines = Array.from({ length: 35 }, (_, i) => line(i + 1));
  lines.push(line(36, { child: true }), line(37, { voided: true }));
  lines[34] = line(35, { discounts: [{ label: "Promo", amountText: "−GH₵1.00" }, { label: "Discount", amountText: "−GH₵0.50" }] });
  const sent = cfdStateOf(laneState({ kind: "none" }, lines), 150, fmt);
  expect(sent.lines.map((l) => l.id)).toEqual(Array.from({ length: 30 }, (_, i) => `l${i + 6}`));
  expect(sent.lines.at(-1)?.savingsText).toBe("−GH₵1.00 −GH₵0.50");
  expect(sent.savingsText).toBe("GH₵1.50");
});

test("the prompt, change and receipt choice follow the step", () => {
  const waiting: LaneOverlay = { kind: "momo", step: "waiting", network: "MTN", msisdn: "233200000000", message: "Sending request to MTN…" };
  expect(cfdStateOf(laneState(waiting), 0, fmt)).toMatchObject({ mode: "card_prompt", cardPrompt: "Sending request to MTN…", receiptChoice: false });
  const done: LaneOverlay = { kind: "done", receiptNo: "R1", totalText: "T", changeText: "GH₵2.00", changeMinor: 200, fiscal: "none", printed: true };
  expect(cfdStateOf(laneState(done), 0, fmt)).toMatchObject({ mode: "thanks", changeText: "GH₵2.00", receiptChoice: true });
  expect(cfdStateOf(laneState({ kind: "none" }), 0, fmt)).not.toHaveProperty("cardPrompt");
});
