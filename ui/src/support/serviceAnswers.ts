// The support service's answers come from outside the lane: every record is read field by field
// before the panel shows it. An element that is not a record (or a ticket without an id to reply
// to) is dropped, and a field of the wrong type becomes empty, so one bad record leaves the rest
// readable instead of failing the screen that shows them.
import { isRecord } from "../core/config/laneConfig";
import type { Announcement, SupportTicket, TicketMessage } from "./controlCentreTypes";

/** Counts what had to be dropped or emptied while reading one answer. */
export class AnswerReading {
  unreadable = 0;

  text(value: unknown): string {
    if (typeof value === "string") return value;
    this.unreadable++;
    return "";
  }

  /** A time the web view can read as a date: a text or a number of milliseconds. */
  time(value: unknown): string | number {
    if (typeof value === "string" || (typeof value === "number" && Number.isFinite(value))) return value;
    this.unreadable++;
    return "";
  }

  /** A list of records; anything else is an empty list, and each element that is not a record is dropped. */
  records(value: unknown, absentIsEmpty = false): Record<string, unknown>[] {
    if (value === undefined && absentIsEmpty) return [];
    if (!Array.isArray(value)) {
      this.unreadable++;
      return [];
    }
    const kept = value.filter(isRecord);
    this.unreadable += value.length - kept.length;
    return kept;
  }

  announcements(value: unknown): Announcement[] {
    return this.records(value, true).map((a) => ({
      id: typeof a.id === "string" || typeof a.id === "number" ? a.id : null,
      level: this.text(a.level),
      title: this.text(a.title),
      body: this.text(a.body),
    }));
  }

  tickets(value: unknown): SupportTicket[] {
    const tickets: SupportTicket[] = [];
    for (const t of this.records(value, true)) {
      if (!(typeof t.id === "string" || (typeof t.id === "number" && Number.isFinite(t.id)))) {
        this.unreadable++;
        continue;
      }
      tickets.push({
        id: t.id,
        subject: this.text(t.subject),
        status: this.text(t.status),
        updated_at: this.time(t.updated_at),
        // Read only as true or false, so any value is a reading.
        unread: t.unread,
        messages: this.records(t.messages).map((m) => this.message(m)),
      });
    }
    return tickets;
  }

  /** The number of tickets with unread replies; 0 when absent or not a count. */
  unreadCount(value: unknown): number {
    if (value === undefined) return 0;
    const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
    if (typeof n === "number" && Number.isInteger(n) && n >= 0) return n;
    this.unreadable++;
    return 0;
  }

  latestVersion(value: unknown): string | null {
    if (value === undefined || value === null) return null;
    if (typeof value === "string") return value;
    this.unreadable++;
    return null;
  }

  private message(m: Record<string, unknown>): TicketMessage {
    const message: TicketMessage = { from: this.text(m.from), at: this.time(m.at), body: this.text(m.body) };
    if (m.name !== undefined && m.name !== null) {
      if (typeof m.name === "string") message.name = m.name;
      else this.unreadable++;
    }
    return message;
  }
}
