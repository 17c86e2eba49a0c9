// What the help and feedback panel says.

import { formatStoreTime } from "../core/time/storeTime";

export const ticketKinds = [
  { kind: "complaint", title: "Report a problem", hint: "Something is not working" },
  { kind: "question", title: "Ask a question", hint: "How do I…?" },
  { kind: "feature", title: "Suggest an idea", hint: "Something that would help" },
  { kind: "review", title: "Rate Varnetica POS", hint: "1 to 5 stars" },
] as const;

export type TicketKind = (typeof ticketKinds)[number]["kind"];

export const ticketStatusTexts: Record<string, string> = {
  open: "Sent, Varnetica will reply",
  waiting: "Varnetica replied",
  resolved: "Resolved",
};

export const statusText = (status: string) => ticketStatusTexts[status] ?? status;

/** The maker's web site, named in the update notice. */
export const MAKER_SITE = "varnetica.com";

/** Empty for a time that is no date (the service sent something else). */
export function formatContactTime(time: number | string): string {
  const ms = new Date(time).getTime();
  return time === "" || !Number.isFinite(ms) ? "" : formatStoreTime(ms, "dayMonthTime");
}

export const starsLabel = (n: number) => `${n} star${n >= 2 ? "s" : ""}`;

export const messageLabels: Record<Exclude<TicketKind, "review">, string> = {
  complaint: "What happened? What were you doing at the time?",
  question: "Your question",
  feature: "Your idea",
};

/** The most a review's text, and another message's text, can hold. */
export const REVIEW_TEXT_LIMIT = 4000;
export const MESSAGE_TEXT_LIMIT = 8000;

/** A review's text carried over from another kind of message, past what a review holds. */
export const REVIEW_TOO_LONG = `A review holds up to ${REVIEW_TEXT_LIMIT} characters: shorten the text.`;

export const sentText = (id: number) => `Sent (reference #${id}). Varnetica's reply will appear under “My messages”.`;
