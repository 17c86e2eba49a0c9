import { afterEach, describe, expect, test, vi } from "vitest";
import { defaultLaneConfig, type LaneConfig } from "../core/config/laneConfig";
import { createControlCentreClient, NO_ADDRESS, OFFLINE, UNREADABLE_ANSWER } from "./controlCentreClient";
import type { ControlCentreDeps, PostAnswer } from "./controlCentreTypes";

const NOW = Date.UTC(2026, 0, 31, 12);
const UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const noTimers = { setTimeout: () => 0, setInterval: () => 0 };

interface Sent {
  url: string;
  body: Record<string, unknown>;
}

/** Records every post and answers with the scripted reply (an answer, or an error to reject with). */
function recordingTransport(reply: (url: string) => PostAnswer | { reject: unknown } = () => ({ status: 200, body: {} })) {
  const sent: Sent[] = [];
  const postJson = (url: string, body: Record<string, unknown>) => {
    sent.push({ url, body });
    const r = reply(url);
    return "reject" in r ? Promise.reject(r.reject) : Promise.resolve(r);
  };
  return { sent, postJson };
}

type StoreRow = { name: string; address_json: string | null; phone: string | null } | undefined;

/** The two reads the heartbeat makes, answered from fixed rows; `null` makes a read fail. */
function fakeDb(store: StoreRow | null = undefined, stats: { n: number; total: number | null } | null = { n: 0, total: null }) {
  const reads: Array<{ sql: string; params: unknown[] }> = [];
  return {
    reads,
    get: <T,>(sql: string, params: unknown[] = []) => {
      reads.push({ sql, params });
      const row = sql.includes("FROM store") ? store : stats;
      return row === null ? Promise.reject("no such table") : Promise.resolve(row as T | undefined);
    },
  };
}

type ClientOptions = Omit<Partial<ControlCentreDeps>, "cfg"> & { cfg?: Partial<LaneConfig>; share?: boolean; url?: string };

function makeClient({ cfg: changes, share = false, url = "https://cc.example", ...deps }: ClientOptions = {}) {
  const cfg: LaneConfig = { ...defaultLaneConfig("ab".repeat(32)), ...changes, controlCentre: { url, share } };
  const transport = recordingTransport();
  const saved: LaneConfig[] = [];
  const client = createControlCentreClient({
    db: fakeDb(),
    cfg,
    appVersion: "0.8.3",
    deviceCode: "OSU-L01-00ff",
    saveConfig: async (c) => void saved.push(c),
    postJson: transport.postJson,
    clock: () => NOW,
    userAgent: UA,
    timers: noTimers,
    ...deps,
  });
  return { client, cfg, saved, sent: transport.sent };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => void vi.useRealTimers());

describe("addresses and request bodies", () => {
  test.each(["https://cc.example", "https://cc.example/", "https://cc.example///"])(
    "%s: each member posts to its path under the address without trailing slashes",
    async (url) => {
      const { client, sent } = makeClient({ url });
      await client.ping();
      await client.send({ kind: "problem", subject: "Printer", message: "No paper", contact: "024", storeName: "Osu" });
      await client.inbox(false);
      await client.reply(7, "Thanks");
      expect(client.url).toBe(url);
      expect(sent.map((s) => s.url)).toEqual([
        "https://cc.example/v1/heartbeat",
        "https://cc.example/v1/tickets",
        "https://cc.example/v1/heartbeat", // started by the ticket
        "https://cc.example/v1/inbox",
        "https://cc.example/v1/tickets/reply",
      ]);
    },
  );

  test("every body starts with device and appVersion; tickets carry only their own fields, absent ones left out", async () => {
    const { client, sent } = makeClient();
    const ticket = { kind: "review", subject: "Great", message: "Fast till", rating: 5, contact: "", storeName: "Osu", pin: "1234" };
    await client.send(ticket);
    await client.send({ kind: "idea", subject: "S", message: "M", contact: "c", storeName: "n", publishOk: false });
    await client.inbox(1 as unknown as boolean);
    await client.reply("t-9", "More detail");
    const bodies = sent.filter((s) => !s.url.endsWith("/heartbeat")).map((s) => s.body);
    expect(bodies.map((b) => JSON.stringify(b))).toEqual([
      JSON.stringify({ device: "OSU-L01-00ff", appVersion: "0.8.3", kind: "review", subject: "Great", message: "Fast till", rating: 5, contact: "", storeName: "Osu" }),
      JSON.stringify({ device: "OSU-L01-00ff", appVersion: "0.8.3", kind: "idea", subject: "S", message: "M", contact: "c", storeName: "n", publishOk: false }),
      JSON.stringify({ device: "OSU-L01-00ff", appVersion: "0.8.3", markRead: true }),
      JSON.stringify({ device: "OSU-L01-00ff", appVersion: "0.8.3", id: "t-9", message: "More detail" }),
    ]);
  });

  test("without an address no heartbeat is posted and the requests answer that no address is set", async () => {
    const { client, sent } = makeClient({ url: "" });
    const before = client.state;
    await client.ping();
    expect(client.state).toBe(before);
    const ticket = { kind: "question", subject: "s", message: "m", contact: "", storeName: "" };
    expect(await client.send(ticket)).toEqual({ ok: false, error: NO_ADDRESS });
    expect(await client.inbox(true)).toEqual({ ok: false, error: NO_ADDRESS });
    expect(await client.reply(1, "m")).toEqual({ ok: false, error: NO_ADDRESS });
    expect(sent).toEqual([]);
  });
});

describe("heartbeat", () => {
  test("with sharing off it sends neither store nor stats and reads nothing", async () => {
    const db = fakeDb({ name: "Osu", address_json: "[]", phone: null });
    const { client, sent } = makeClient({ db });
    await client.ping();
    expect(JSON.stringify(sent[0]!.body)).toBe(
      JSON.stringify({ device: "OSU-L01-00ff", appVersion: "0.8.3", os: "X11; Linux x86_64", mode: "demo" }),
    );
    expect(db.reads).toEqual([]);
  });

  test("switching sharing on saves a copy and sends the store and the day's figures at once", async () => {
    const db = fakeDb(
      { name: "Palmbrook Osu", address_json: '["12 Oxford St", "Accra"]', phone: "030 000 0000" },
      { n: 3, total: 12550 },
    );
    const evening = Date.UTC(2026, 0, 31, 20);
    const { client, cfg, saved, sent } = makeClient({ db, cfg: { timezone: "Asia/Tokyo" }, clock: () => evening });
    await client.setShare(true);
    await settle();
    expect(saved).toHaveLength(1);
    expect(saved[0]).not.toBe(cfg);
    expect(saved[0]!.controlCentre).toEqual({ url: "https://cc.example", share: true });
    expect(cfg.controlCentre.share).toBe(false);
    expect(client.share).toBe(true);
    // 20:00 UTC is already the next day in Tokyo
    expect(db.reads[1]!.params).toEqual(["2026-02-01"]);
    expect(sent[0]!.body).toMatchObject({
      store: { name: "Palmbrook Osu", address: "12 Oxford St, Accra", phone: "030 000 0000" },
      stats: { day: "2026-02-01", tx: 3, salesMinor: 12550, currency: "GHS" },
    });
    expect(db.reads[0]).toEqual({ sql: "SELECT name, address_json, phone FROM store WHERE id = ?", params: ["store-osu"] });
  });

  test.each([
    ["an empty address array", { name: "Osu Mart", address_json: "[]", phone: null }, { name: "Osu Mart", address: "Tamarind Close, Osu, Accra", phone: "" }],
    ["an unreadable address", { name: "Osu Mart", address_json: "{not json", phone: "1" }, { name: "Osu Mart", address: "Tamarind Close, Osu, Accra", phone: "1" }],
    ["no store row", undefined, { name: "Palmbrook Grocers", address: "Tamarind Close, Osu, Accra", phone: "" }],
    ["a failed read", null, { name: "Palmbrook Grocers", address: "Tamarind Close, Osu, Accra", phone: "" }],
  ] as const)("%s falls back to the configuration", async (_title, row, store) => {
    const { client, sent } = makeClient({ db: fakeDb(row as StoreRow | null, null), share: true });
    await client.ping();
    expect(sent[0]!.body.store).toEqual(store);
    expect(sent[0]!.body.stats).toEqual({ day: "2026-01-31", tx: 0, salesMinor: 0, currency: "GHS" });
  });

  test("a day without sales sums to null and sends 0", async () => {
    const { client, sent } = makeClient({ db: fakeDb(undefined, { n: 0, total: null }), share: true });
    await client.ping();
    expect(sent[0]!.body.stats).toMatchObject({ tx: 0, salesMinor: 0 });
  });

  test.each([
    ["no parentheses", "SomeBrowser/1.0", ""],
    ["an opening without a closing one", "Agent (unfinished", ""],
    ["the first pair only", "A (first) B (second)", "first"],
    ["more than 60 characters", `X (${"w".repeat(70)})`, "w".repeat(60)],
  ])("os from a user agent with %s", async (_title, userAgent, os) => {
    const { client, sent } = makeClient({ userAgent });
    await client.ping();
    expect(sent[0]!.body.os).toBe(os);
  });

  test("a success takes the service's values; a failure keeps them and lastOk", async () => {
    let answer: PostAnswer | { reject: unknown } = {
      status: 200,
      body: { unread: 2, latestVersion: "0.9.0", announcements: [{ id: 1, level: "warning", title: "T", body: "B" }] },
    };
    const transport = recordingTransport(() => answer);
    const { client } = makeClient({ postJson: transport.postJson });
    const seen: string[] = [];
    client.onChange((s) => seen.push(`a:${s.lastError}`));
    const off = client.onChange((s) => seen.push(`b:${s.unread}`));
    await client.ping();
    expect(client.state).toEqual({
      lastOk: NOW,
      lastError: null,
      unread: 2,
      announcements: [{ id: 1, level: "warning", title: "T", body: "B" }],
      latestVersion: "0.9.0",
    });
    const ok = client.state;
    answer = { status: 503, body: null };
    await client.ping();
    expect(client.state).toEqual({ ...ok, lastError: "Duvedor Ivavar answered 503" });
    expect(ok.lastError).toBeNull(); // replaced, never changed in place
    off();
    answer = { status: 200, body: {} };
    await client.ping();
    expect(client.state).toEqual({ lastOk: NOW, lastError: null, unread: 0, announcements: [], latestVersion: null });
    expect(seen).toEqual(["a:null", "b:2", "a:Duvedor Ivavar answered 503", "b:2", "a:null"]);
  });

  test("the first heartbeat comes 20 s after creation, then one every 15 minutes", async () => {
    vi.useFakeTimers();
    const transport = recordingTransport();
    makeClient({ postJson: transport.postJson, timers: undefined });
    await vi.advanceTimersByTimeAsync(19_999);
    expect(transport.sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(transport.sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(900_000 - 20_000);
    expect(transport.sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(900_000);
    expect(transport.sent).toHaveLength(3);
  });
});

describe("failures", () => {
  test.each([
    ["request timed out", new Error("request timed out"), OFFLINE],
    ["Failed to fetch", new TypeError("Failed to fetch"), OFFLINE],
    ["a host text about connecting", "could not connect to the support service: Connection refused", OFFLINE],
    ["a time-out", "Timeout while reading", OFFLINE],
    ["a time out", "the time out passed", OFFLINE],
    ["a DNS failure", { message: "DNS lookup failed" }, OFFLINE],
    ["offline", "Browser is OFFLINE", OFFLINE],
    ["certificate expired", new Error("certificate expired"), "certificate expired"],
    ["a value without a message", 42, "42"],
  ])("%s", async (_title, rejection, text) => {
    const transport = recordingTransport(() => ({ reject: rejection }));
    const { client } = makeClient({ postJson: transport.postJson });
    await client.ping();
    expect(client.state.lastError).toBe(text);
    expect(await client.send({ kind: "idea", subject: "s", message: "m", contact: "", storeName: "" })).toEqual({ ok: false, error: text });
  });

  test.each([
    ["heartbeat 503", 503, null, "Duvedor Ivavar answered 503"],
    ["heartbeat 401 with a message", 401, { message: "Unknown device" }, "Unknown device"],
    ["ticket 500", 500, null, "Could not send (500)."],
    ["ticket 500 with a non-text message", 500, { message: 7 }, "Could not send (500)."],
    ["inbox 404", 404, "Not Found", "Could not load messages (404)."],
    ["reply 500", 500, [], "Could not send (500)."],
    ["reply 409 with a message", 409, { message: "Ticket closed" }, "Ticket closed"],
  ] as const)("%s", async (title, status, body, text) => {
    const transport = recordingTransport(() => ({ status, body }));
    const { client } = makeClient({ postJson: transport.postJson });
    const member = title.split(" ")[0];
    if (member === "heartbeat") {
      await client.ping();
      expect(client.state.lastError).toBe(text);
    } else {
      const result =
        member === "ticket"
          ? await client.send({ kind: "problem", subject: "s", message: "m", contact: "", storeName: "" })
          : member === "inbox"
            ? await client.inbox(false)
            : await client.reply(1, "m");
      expect(result).toEqual({ ok: false, error: text });
    }
  });

  test.each([null, "ok", [1, 2]])("a 200 answer of %j is unreadable for heartbeat, ticket and inbox, enough for a reply", async (body) => {
    const transport = recordingTransport(() => ({ status: 200, body }));
    const { client } = makeClient({ postJson: transport.postJson });
    await client.ping();
    expect(client.state).toMatchObject({ lastOk: null, lastError: UNREADABLE_ANSWER });
    const ticket = { kind: "problem", subject: "s", message: "m", contact: "", storeName: "" };
    expect(await client.send(ticket)).toEqual({ ok: false, error: UNREADABLE_ANSWER });
    expect(await client.inbox(true)).toEqual({ ok: false, error: UNREADABLE_ANSWER });
    expect(await client.reply(1, "m")).toEqual({ ok: true });
  });

  test("a failed save rejects setShare, keeps the new value and sends no heartbeat", async () => {
    const { client, sent } = makeClient({ saveConfig: () => Promise.reject("Read-only file system (os error 30)") });
    await expect(client.setShare(true)).rejects.toBe("Read-only file system (os error 30)");
    await settle();
    expect(client.share).toBe(true);
    expect(sent).toEqual([]);
  });
});

describe("tickets and inbox", () => {
  test("a sent ticket answers the service's id as a number and starts a heartbeat", async () => {
    const transport = recordingTransport((url) => ({ status: 200, body: url.endsWith("/tickets") ? { id: "42" } : { unread: 1 } }));
    const { client } = makeClient({ postJson: transport.postJson });
    expect(await client.send({ kind: "problem", subject: "s", message: "m", contact: "", storeName: "" })).toEqual({ ok: true, id: 42 });
    await settle();
    expect(transport.sent.map((s) => s.url.slice("https://cc.example".length))).toEqual(["/v1/tickets", "/v1/heartbeat"]);
    expect(client.state.unread).toBe(1);
  });

  test("inbox(true) zeroes unread, inbox(false) keeps it", async () => {
    const tickets = [{ id: 1, subject: "s", status: "open", updated_at: "2026-01-31T12:00:00Z", unread: 1, messages: [] }];
    const transport = recordingTransport((url) => ({ status: 200, body: url.endsWith("/inbox") ? { tickets } : { unread: 3 } }));
    const { client } = makeClient({ postJson: transport.postJson });
    await client.ping();
    expect(await client.inbox(false)).toEqual({ ok: true, tickets, announcements: [] });
    expect(client.state.unread).toBe(3);
    const before = client.state;
    await client.inbox(true);
    expect(client.state).toEqual({ ...before, unread: 0 });
  });
});

describe("the service's answers are read field by field", () => {
  const GOOD = { id: 7, level: "warning", title: "Maintenance", body: "Sunday" };
  const TICKET = { id: 41, subject: "Printer", status: "waiting", updated_at: "2026-01-31T12:00:00Z", unread: true, messages: [] };
  const MESSAGE = { from: "staff", name: "Ama", at: "2026-01-31T12:00:00Z", body: "Check the cable" };

  test.each([
    { title: "an announcement that is null is dropped", body: { announcements: [null, GOOD] }, announcements: [GOOD], warned: 1 },
    {
      title: "an announcement whose body is an object keeps its other fields",
      body: { announcements: [{ ...GOOD, body: { html: "<b>x</b>" } }] },
      announcements: [{ ...GOOD, body: "" }],
      warned: 1,
    },
    { title: "announcements that are no list", body: { announcements: "news" }, announcements: [], warned: 1 },
    { title: "an unread count that is no count", body: { unread: "many", latestVersion: 9 }, announcements: [], warned: 2 },
    { title: "a whole answer reads without a note", body: { unread: "2", announcements: [GOOD] }, announcements: [GOOD], warned: 0 },
  ])("heartbeat: $title", async ({ body, announcements, warned }) => {
    const lines: string[] = [];
    const transport = recordingTransport(() => ({ status: 200, body }));
    const { client } = makeClient({ postJson: transport.postJson, log: (level, message) => void lines.push(`${level} ${message}`) });
    await client.ping();
    expect(client.state).toMatchObject({ lastError: null, announcements });
    expect(lines).toEqual(
      warned ? [`WARN support: the answer to /v1/heartbeat held ${warned} unreadable part(s); they were left out or left empty`] : [],
    );
  });

  test.each([
    { title: "a ticket that is null is dropped", body: { tickets: [null, TICKET] }, tickets: [TICKET], warned: 1 },
    { title: "a ticket whose messages are null has none", body: { tickets: [{ ...TICKET, messages: null }] }, tickets: [TICKET], warned: 1 },
    { title: "a ticket without an id cannot be answered and is dropped", body: { tickets: [{ ...TICKET, id: { n: 1 } }] }, tickets: [], warned: 1 },
    {
      title: "wrong fields of a ticket and its messages become empty",
      body: { tickets: [{ ...TICKET, subject: 5, updated_at: null, messages: [7, { ...MESSAGE, name: ["Ama"], body: null }] }] },
      tickets: [{ ...TICKET, subject: "", updated_at: "", messages: [{ from: "staff", at: MESSAGE.at, body: "" }] }],
      warned: 5,
    },
    { title: "a whole answer reads without a note", body: { tickets: [{ ...TICKET, messages: [MESSAGE] }] }, tickets: [{ ...TICKET, messages: [MESSAGE] }], warned: 0 },
  ])("inbox: $title", async ({ body, tickets, warned }) => {
    const lines: string[] = [];
    const transport = recordingTransport(() => ({ status: 200, body }));
    const { client } = makeClient({ postJson: transport.postJson, log: (level, message) => void lines.push(`${level} ${message}`) });
    expect(await client.inbox(false)).toEqual({ ok: true, tickets, announcements: [] });
    expect(lines).toEqual(warned ? [`WARN support: the answer to /v1/inbox held ${warned} unreadable part(s); they were left out or left empty`] : []);
  });
});
