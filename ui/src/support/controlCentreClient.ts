// The lane's client of the maker's support service, Duvedor Ivavar: heartbeat, tickets, inbox
// and replies, each a JSON POST through the transport it is given.
import { isRecord, type LaneConfig } from "../core/config/laneConfig";
import { systemClock } from "../devices/clock";
import type {
  ControlCentreClient,
  ControlCentreDeps,
  ControlCentreState,
  Failed,
  InboxResult,
  ReplyResult,
  SendResult,
  TicketDraft,
} from "./controlCentreTypes";
import { dayStats, osOfUserAgent, storeReport } from "./heartbeatReport";
import { AnswerReading } from "./serviceAnswers";

const FIRST_HEARTBEAT_MS = 20_000;
const HEARTBEAT_EVERY_MS = 900_000;

export const NO_ADDRESS = "No Varnetica Duvedor Ivavar address is set.";
export const OFFLINE = "No internet connection. Check the network and try again.";
/** A 200 answer whose body is not a JSON object. */
export const UNREADABLE_ANSWER = "Duvedor Ivavar sent an answer that could not be read.";

const NETWORK_LIKE = /network|fetch|dns|connect|offline|timed? ?out/i;

/** The user's text for a post that failed: network-like failures read as a missing connection. */
function failureText(error: unknown): string {
  const message = isRecord(error) && typeof error.message === "string" ? error.message : String(error);
  return NETWORK_LIKE.test(message) ? OFFLINE : message;
}

/** The service's own explanation, when the body is an object holding one. */
function serviceMessage(body: unknown): string | null {
  return isRecord(body) && typeof body.message === "string" && body.message !== "" ? body.message : null;
}

type Posted = { status: number; body: unknown } | { error: string };

/**
 * A ticket request's outcome: the failure's text, or the body of a 200 answer. Only the reply
 * reads nothing from that body, so only it accepts one that is not an object.
 */
function outcome(posted: Posted, refused: string, readsBody = true): { ok: true; body: Record<string, unknown> } | Failed {
  if ("error" in posted) return { ok: false, error: posted.error };
  if (posted.status !== 200) return { ok: false, error: serviceMessage(posted.body) ?? `${refused} (${posted.status}).` };
  if (isRecord(posted.body)) return { ok: true, body: posted.body };
  return readsBody ? { ok: false, error: UNREADABLE_ANSWER } : { ok: true, body: {} };
}

const TICKET_FIELDS = ["kind", "subject", "message", "rating", "contact", "storeName", "publishOk"] as const;

export function createControlCentreClient(deps: ControlCentreDeps): ControlCentreClient {
  const now = deps.clock ?? systemClock;
  const userAgent = deps.userAgent ?? globalThis.navigator?.userAgent ?? "";
  // Replaced, never altered, when sharing is switched.
  let cfg: LaneConfig = deps.cfg;
  let state: ControlCentreState = { lastOk: null, lastError: null, unread: 0, announcements: [], latestVersion: null };
  const listeners = new Set<(state: ControlCentreState) => void>();
  const log = deps.log ?? (() => undefined);

  // Reads one answer of the service and says in the log what could not be read.
  const readAnswer = <T>(path: string, read: (reading: AnswerReading) => T): T => {
    const reading = new AnswerReading();
    const value = read(reading);
    if (reading.unreadable > 0)
      log("WARN", `support: the answer to ${path} held ${reading.unreadable} unreadable part(s); they were left out or left empty`);
    return value;
  };

  const setState = (next: ControlCentreState) => {
    state = next;
    for (const listener of listeners) listener(state);
  };

  const configuredUrl = (): string => (typeof cfg.controlCentre.url === "string" ? cfg.controlCentre.url : "");

  async function post(path: string, fields: Record<string, unknown>): Promise<Posted> {
    const url = configuredUrl();
    if (url === "") return { error: failureText(NO_ADDRESS) };
    try {
      const answer = await deps.postJson(url.replace(/\/+$/, "") + path, {
        device: deps.deviceCode,
        appVersion: deps.appVersion,
        ...fields,
      });
      return { status: answer.status, body: answer.body };
    } catch (e) {
      return { error: failureText(e) };
    }
  }

  async function heartbeatFields(): Promise<Record<string, unknown>> {
    const fields: Record<string, unknown> = { os: osOfUserAgent(userAgent), mode: cfg.mode };
    if (cfg.controlCentre.share === true) {
      fields.store = await storeReport(deps.db, cfg);
      fields.stats = await dayStats(deps.db, cfg, now());
    }
    return fields;
  }

  async function ping(): Promise<void> {
    if (configuredUrl() === "") return;
    let posted: Posted;
    try {
      posted = await post("/v1/heartbeat", await heartbeatFields());
    } catch (e) {
      posted = { error: failureText(e) };
    }
    if ("error" in posted) return setState({ ...state, lastError: posted.error });
    const { status, body } = posted;
    if (status !== 200) {
      return setState({ ...state, lastError: serviceMessage(body) ?? `Duvedor Ivavar answered ${status}` });
    }
    if (!isRecord(body)) return setState({ ...state, lastError: UNREADABLE_ANSWER });
    setState(
      readAnswer("/v1/heartbeat", (read) => ({
        lastOk: now(),
        lastError: null,
        unread: read.unreadCount(body.unread),
        announcements: read.announcements(body.announcements),
        latestVersion: read.latestVersion(body.latestVersion),
      })),
    );
  }

  const timers = deps.timers ?? globalThis;
  timers.setTimeout(() => void ping(), FIRST_HEARTBEAT_MS);
  timers.setInterval(() => void ping(), HEARTBEAT_EVERY_MS);

  return {
    get url() {
      return cfg.controlCentre.url;
    },
    get share() {
      return cfg.controlCentre.share;
    },
    deviceCode: deps.deviceCode,
    get state() {
      return state;
    },
    onChange(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    ping,
    async setShare(on: boolean): Promise<void> {
      cfg = { ...cfg, controlCentre: { ...cfg.controlCentre, share: on } };
      await deps.saveConfig(cfg);
      void ping();
    },
    async send(ticket: TicketDraft): Promise<SendResult> {
      const fields: Record<string, unknown> = {};
      for (const key of TICKET_FIELDS) if (ticket[key] !== undefined) fields[key] = ticket[key];
      const answer = outcome(await post("/v1/tickets", fields), "Could not send");
      if (!answer.ok) return answer;
      void ping();
      return { ok: true, id: Number(answer.body.id) };
    },
    async inbox(markRead: boolean): Promise<InboxResult> {
      const read = Boolean(markRead);
      const answer = outcome(await post("/v1/inbox", { markRead: read }), "Could not load messages");
      if (!answer.ok) return answer;
      if (read) setState({ ...state, unread: 0 });
      const { body } = answer;
      return readAnswer("/v1/inbox", (reading) => ({
        ok: true as const,
        tickets: reading.tickets(body.tickets),
        announcements: reading.announcements(body.announcements),
      }));
    },
    async reply(id: unknown, message: string): Promise<ReplyResult> {
      const answer = outcome(await post("/v1/tickets/reply", { id, message }), "Could not send", false);
      return answer.ok ? { ok: true } : answer;
    },
  };
}
