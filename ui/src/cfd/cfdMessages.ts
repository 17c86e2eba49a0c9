import type { CfdLine, CfdMessage, CfdMode, CfdState, CustomerAction } from "./cfdState";

// Anything can post on the channel (another page of the origin, an older build after an update),
// so both ends accept only messages of the exact shape; everything else is ignored.

const modes: readonly CfdMode[] = ["idle", "cart", "tender", "card_prompt", "weighing", "thanks", "lane_closed"];
const choices: readonly CustomerAction["choice"][] = ["print", "email", "none"];

type Fields = Record<string, unknown>;

const isRecord = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isOptionalText = (v: unknown) => v === undefined || isText(v);
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function isCfdLine(v: unknown): v is CfdLine {
  return (
    isRecord(v) &&
    isText(v.id) &&
    isText(v.description) &&
    isText(v.qtyText) &&
    isText(v.amountText) &&
    isOptionalText(v.savingsText)
  );
}

export function isCfdState(v: unknown): v is CfdState {
  return (
    isRecord(v) &&
    modes.includes(v.mode as CfdMode) &&
    Array.isArray(v.lines) &&
    v.lines.every(isCfdLine) &&
    isOptionalText(v.lastAddedId) &&
    isCount(v.itemCount) &&
    isText(v.subtotalText) &&
    isOptionalText(v.savingsText) &&
    isText(v.totalText) &&
    isOptionalText(v.dueText) &&
    isOptionalText(v.changeText) &&
    isOptionalText(v.liveWeightText) &&
    isOptionalText(v.cardPrompt) &&
    (v.receiptChoice === undefined || typeof v.receiptChoice === "boolean") &&
    v.language === "en"
  );
}

export function isCustomerAction(v: unknown): v is CustomerAction {
  return isRecord(v) && v.kind === "receipt" && choices.includes(v.choice as CustomerAction["choice"]);
}

/** The message, or null when the data is not one of the channel's messages. */
export function readCfdMessage(data: unknown): CfdMessage | null {
  if (!isRecord(data)) return null;
  switch (data.type) {
    case "snapshot":
      return isText(data.epoch) && isCount(data.seq) && isCfdState(data.state) ? (data as CfdMessage) : null;
    case "heartbeat":
      return isText(data.epoch) && isCount(data.seq) ? (data as CfdMessage) : null;
    case "hello":
      return { type: "hello" };
    case "customer_action":
      return isCustomerAction(data.action) ? (data as CfdMessage) : null;
    default:
      return null;
  }
}

/** What the display shows while the lane is silent; a new record each time. */
export function laneClosedState(): CfdState {
  return { mode: "lane_closed", lines: [], itemCount: 0, subtotalText: "", totalText: "", language: "en" };
}
