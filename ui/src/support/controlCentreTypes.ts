import type { DatabaseClient } from "../core/db/databaseClient";
import type { LaneConfig } from "../core/config/laneConfig";
import type { Clock } from "../devices/clock";

/** What the service answered: its HTTP status and its JSON body (null when it sent none). */
export interface PostAnswer {
  status: number;
  body: unknown;
}

/** Posts `body` as JSON to `url`; rejects with an error whose message (or text) says what failed. */
export type PostJson = (url: string, body: Record<string, unknown>) => Promise<PostAnswer>;

export interface Announcement {
  id: unknown;
  /** "critical", "warning" or another word. */
  level: string;
  title: string;
  body: string;
}

export interface TicketMessage {
  /** "you" for the store's own messages; anything else is the service's staff. */
  from: string;
  name?: string;
  /** A time the web view can read as a date; empty when the service sent none. */
  at: string | number;
  body: string;
}

export interface SupportTicket {
  id: unknown;
  subject: string;
  /** "open", "waiting", "resolved" or another word. */
  status: string;
  updated_at: string | number;
  unread: unknown;
  messages: TicketMessage[];
}

/** A message to the service as the help panel fills it. */
export interface TicketDraft {
  kind: string;
  subject: string;
  message: string;
  rating?: number;
  contact: string;
  storeName: string;
  publishOk?: boolean;
}

export interface ControlCentreState {
  lastOk: number | null;
  lastError: string | null;
  unread: number;
  announcements: Announcement[];
  latestVersion: string | null;
}

export type Failed = { ok: false; error: string };
export type SendResult = { ok: true; id: number } | Failed;
export type InboxResult = { ok: true; tickets: SupportTicket[]; announcements: Announcement[] } | Failed;
export type ReplyResult = { ok: true } | Failed;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  setInterval(fn: () => void, ms: number): unknown;
}

export interface ControlCentreDeps {
  db: Pick<DatabaseClient, "get">;
  cfg: LaneConfig;
  appVersion: string;
  deviceCode: string;
  saveConfig(config: LaneConfig): Promise<void>;
  postJson: PostJson;
  /** The system clock unless a test fixes time. */
  clock?: Clock;
  /** The lane's log: answers of the service that could not be read whole are noted there. */
  log?: (level: "INFO" | "WARN" | "ERROR", message: string) => void;
  /** The web view's user-agent string unless a test gives one. */
  userAgent?: string;
  /** The page's timers unless a test gives its own. */
  timers?: Timers;
}

export interface ControlCentreClient {
  readonly url: string;
  readonly share: boolean;
  readonly deviceCode: string;
  readonly state: ControlCentreState;
  onChange(listener: (state: ControlCentreState) => void): () => void;
  ping(): Promise<void>;
  setShare(on: boolean): Promise<void>;
  send(ticket: TicketDraft): Promise<SendResult>;
  inbox(markRead: boolean): Promise<InboxResult>;
  reply(id: unknown, message: string): Promise<ReplyResult>;
}
