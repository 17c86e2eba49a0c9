import { describe, expect, test } from "vitest";
import { laneClosedState } from "./cfdMessages";
import type { CfdState } from "./cfdState";
import { CfdSubscriber } from "./cfdSubscriber";
import { cartState, FakeChannel, FakeTimers } from "./testing/fakeCfd";

type Step =
  | { snapshot: [epoch: string, seq: number] }
  | { heartbeat: [epoch: string, seq: number] }
  | { wait: number };

// Each snapshot's state is labelled "epoch#seq" in its total; the fallback shows as "closed".
const snapshot = (epoch: string, seq: number) => ({
  type: "snapshot",
  epoch,
  seq,
  sentAt: 0,
  state: cartState(1, { totalText: `${epoch}#${seq}` }),
});
const label = (s: CfdState) => (s.mode === "lane_closed" ? "closed" : s.totalText);

function display() {
  const channel = new FakeChannel();
  const timers = new FakeTimers();
  const subscriber = new CfdSubscriber(channel, 6000, laneClosedState, timers);
  const shown: string[] = [];
  subscriber.onState((s) => shown.push(label(s)));
  return { channel, timers, subscriber, shown, hellos: () => channel.posted.filter((m) => m.type === "hello").length };
}

function play(steps: Step[]) {
  const d = display();
  for (const step of steps) {
    if ("wait" in step) d.timers.advance(step.wait);
    else if ("snapshot" in step) d.channel.deliver(snapshot(...step.snapshot));
    else d.channel.deliver({ type: "heartbeat", epoch: step.heartbeat[0], seq: step.heartbeat[1], sentAt: 0 });
  }
  return d;
}

describe("the display follows the lane's snapshots", () => {
  test.each<{ title: string; steps: Step[]; shown: string[]; hellos: number }>([
    {
      title: "5, 7, 6 in one epoch: 6 is dropped",
      steps: [{ snapshot: ["a", 5] }, { snapshot: ["a", 7] }, { snapshot: ["a", 6] }],
      shown: ["a#5", "a#7"],
      hellos: 1,
    },
    {
      title: "a snapshot already shown is not shown again",
      steps: [{ snapshot: ["a", 3] }, { snapshot: ["a", 3] }],
      shown: ["a#3"],
      hellos: 1,
    },
    {
      title: "a new epoch starts again at 1",
      steps: [{ snapshot: ["a", 40] }, { snapshot: ["b", 1] }],
      shown: ["a#40", "b#1"],
      hellos: 1,
    },
    {
      title: "a heartbeat above the last sequence number asks once, and the resend is shown",
      steps: [{ snapshot: ["a", 5] }, { heartbeat: ["a", 6] }, { snapshot: ["a", 6] }, { heartbeat: ["a", 6] }],
      shown: ["a#5", "a#6"],
      hellos: 2,
    },
    {
      title: "a heartbeat at the last sequence number asks nothing",
      steps: [{ snapshot: ["a", 5] }, { heartbeat: ["a", 5] }, { heartbeat: ["a", 5] }],
      shown: ["a#5"],
      hellos: 1,
    },
    {
      title: "before the first snapshot: nothing shown, a hello at every heartbeat, then the lane",
      steps: [{ heartbeat: ["a", 0] }, { heartbeat: ["a", 0] }, { snapshot: ["a", 1] }],
      shown: ["a#1"],
      hellos: 3,
    },
    {
      title: "6.5 s of silence closes the lane once; the next heartbeat brings the same snapshot back",
      steps: [{ wait: 500 }, { snapshot: ["a", 3] }, { wait: 6500 }, { heartbeat: ["a", 3] }, { snapshot: ["a", 3] }],
      shown: ["a#3", "closed", "a#3"],
      hellos: 2,
    },
    {
      title: "6 s of silence is not yet silence",
      steps: [{ snapshot: ["a", 3] }, { wait: 6000 }],
      shown: ["a#3"],
      hellos: 1,
    },
    {
      title: "a long silence closes the lane only once",
      steps: [{ snapshot: ["a", 3] }, { wait: 60000 }],
      shown: ["a#3", "closed"],
      hellos: 1,
    },
    {
      title: "heartbeats keep the lane open",
      steps: [{ snapshot: ["a", 3] }, { wait: 5000 }, { heartbeat: ["a", 3] }, { wait: 5000 }],
      shown: ["a#3"],
      hellos: 1,
    },
    {
      title: "started long before the lane: closed, and unanswered hellos keep it closed until the first snapshot",
      steps: [{ wait: 7000 }, { heartbeat: ["b", 0] }, { heartbeat: ["b", 0] }, { snapshot: ["b", 1] }],
      shown: ["closed", "b#1"],
      hellos: 3,
    },
    {
      title: "a reloaded cashier page: the old sale gives way to the closed lane until the new page publishes",
      steps: [{ snapshot: ["a", 12] }, { heartbeat: ["b", 0] }, { heartbeat: ["b", 0] }, { snapshot: ["b", 1] }],
      shown: ["a#12", "closed", "b#1"],
      hellos: 3,
    },
  ])("$title", ({ steps, shown, hellos }) => {
    const d = play(steps);
    expect(d.shown).toEqual(shown);
    expect(d.hellos()).toBe(hellos);
  });

  test.each<{ title: string; data: unknown }>([
    { title: "not an object", data: "snapshot" },
    { title: "an unknown type", data: { type: "state", epoch: "a", seq: 1, state: cartState(1) } },
    { title: "a text sequence number", data: { ...snapshot("a", 1), seq: "1" } },
    { title: "an unknown mode", data: { ...snapshot("a", 1), state: { ...cartState(1), mode: "party" } } },
    { title: "a line with markup in place of text", data: { ...snapshot("a", 1), state: { ...cartState(1), lines: [{ id: "x", description: { __html: "<b>x</b>" }, qtyText: "", amountText: "" }] } } },
    { title: "no lines", data: { ...snapshot("a", 1), state: { ...cartState(1), lines: undefined } } },
    { title: "a heartbeat without a sequence number", data: { type: "heartbeat", epoch: "b" } },
  ])("a message with $title is ignored: nothing shown, no hello, no end to the silence", ({ data }) => {
    const d = display();
    d.timers.advance(500);
    d.channel.deliver(data);
    d.timers.advance(6600);
    expect(d.shown).toEqual(["closed"]);
    expect(d.hellos()).toBe(1);
  });

  test("without a fallback the last state stays; dispose stops listening and the watchdog but keeps the channel", () => {
    const channel = new FakeChannel();
    const timers = new FakeTimers();
    const subscriber = new CfdSubscriber(channel, 6000, undefined, timers);
    const shown: string[] = [];
    subscriber.onState((s) => shown.push(label(s)));
    channel.deliver(snapshot("a", 1));
    timers.advance(30000);
    expect(shown).toEqual(["a#1"]);
    subscriber.dispose();
    expect([channel.listening, timers.active, channel.closed]).toEqual([0, 0, false]);
  });

  test("the receipt choice goes out as a customer action", () => {
    const d = display();
    d.subscriber.sendAction({ kind: "receipt", choice: "email" });
    expect(d.channel.posted.at(-1)).toEqual({ type: "customer_action", action: { kind: "receipt", choice: "email" } });
  });
});
