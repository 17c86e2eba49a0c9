import { describe, expect, test, vi } from "vitest";
import { openCfdChannel } from "./cfdChannel";
import { laneClosedState } from "./cfdMessages";
import { CfdPublisher, makeEpoch } from "./cfdPublisher";
import type { CfdState, CustomerAction } from "./cfdState";
import { CfdSubscriber } from "./cfdSubscriber";
import { cartState, FakeChannel, FakeTimers } from "./testing/fakeCfd";

function lane() {
  const channel = new FakeChannel();
  const timers = new FakeTimers();
  const publisher = new CfdPublisher(channel, 2000, timers, () => 0.5);
  return { channel, timers, publisher };
}

describe("the lane's publisher", () => {
  test("heartbeats from construction on carry the last snapshot's number; each publish raises it", () => {
    const { channel, timers, publisher } = lane();
    timers.advance(4000);
    publisher.publish(cartState(1));
    publisher.publish(cartState(2));
    timers.advance(2000);
    expect(channel.take().map((m) => [m.type, "seq" in m ? m.seq : null])).toEqual([
      ["heartbeat", 0],
      ["heartbeat", 0],
      ["snapshot", 1],
      ["snapshot", 2],
      ["heartbeat", 2],
    ]);
  });

  test("a hello is answered with the stored snapshot under its own number; before the first publish it is ignored", () => {
    const { channel, publisher } = lane();
    channel.deliver({ type: "hello" });
    expect(channel.take()).toEqual([]);
    publisher.publish(cartState(3));
    channel.take();
    channel.deliver({ type: "hello" });
    expect(channel.take()).toEqual([
      { type: "snapshot", epoch: publisher.epoch, seq: 1, sentAt: 1_000_000, state: cartState(3) },
    ]);
  });

  test("a sale of 35 lines sends its last 30, with the whole sale's count", () => {
    const { channel, publisher } = lane();
    publisher.publish(cartState(35));
    const [sent] = channel.take();
    const state = sent?.type === "snapshot" ? sent.state : null;
    expect(state?.lines.map((l) => l.id)).toEqual(Array.from({ length: 30 }, (_, i) => `l${i + 6}`));
    expect(state?.itemCount).toBe(35);
  });

  test.each([
    { random: 0.123456789, epoch: `${(1_000_000).toString(36)}-${(0.123456789).toString(36).slice(2, 8)}` },
    { random: 0.5, epoch: "lfls-i" },
  ])("the epoch of a random $random is $epoch", ({ random, epoch }) => {
    expect(makeEpoch(1_000_000, () => random)).toBe(epoch);
  });

  test("customer actions reach every subscriber in order; malformed ones reach none", () => {
    const { channel, publisher } = lane();
    const seen: string[] = [];
    publisher.onCustomerAction((a) => seen.push(`first ${a.choice}`));
    const stop = publisher.onCustomerAction((a) => seen.push(`second ${a.choice}`));
    channel.deliver({ type: "customer_action", action: { kind: "receipt", choice: "print" } });
    for (const action of [{ kind: "receipt", choice: "everything" }, { kind: "refund", choice: "none" }, null])
      channel.deliver({ type: "customer_action", action });
    stop();
    channel.deliver({ type: "customer_action", action: { kind: "receipt", choice: "none" } });
    expect(seen).toEqual(["first print", "second print", "first none"]);
  });

  test("paused, it says nothing and passes nothing on; resumed, it beats again and answers hello only with what it publishes next", () => {
    const { channel, timers, publisher } = lane();
    const actions: CustomerAction[] = [];
    publisher.onCustomerAction((a) => actions.push(a));
    publisher.publish(cartState(2));
    publisher.pause();
    channel.take();
    timers.advance(10000);
    publisher.publish(cartState(3));
    channel.deliver({ type: "hello" });
    channel.deliver({ type: "customer_action", action: { kind: "receipt", choice: "print" } });
    expect([channel.take(), actions]).toEqual([[], []]);

    publisher.resume();
    channel.deliver({ type: "hello" });
    timers.advance(2000);
    publisher.publish(cartState(4));
    channel.deliver({ type: "hello" });
    channel.deliver({ type: "customer_action", action: { kind: "receipt", choice: "none" } });
    expect(channel.take().map((m) => [m.type, "seq" in m ? m.seq : null, m.type === "snapshot" ? m.state.lines.length : null])).toEqual([
      ["heartbeat", 1, null],
      ["snapshot", 2, 4],
      ["snapshot", 2, 4],
    ]);
    expect(actions).toEqual([{ kind: "receipt", choice: "none" }]);
  });

  test("dispose stops the heartbeat and the listener; the channel stays open", () => {
    const { channel, timers, publisher } = lane();
    publisher.publish(cartState(1));
    publisher.dispose();
    channel.take();
    timers.advance(10000);
    channel.deliver({ type: "hello" });
    expect([channel.take(), channel.closed]).toEqual([[], false]);
  });
});

describe("two pages over a real BroadcastChannel", () => {
  test("a display that opens after the lane gets the current state at once, and its receipt choice comes back", async () => {
    const name = `pos-cfd-test-${process.pid}`;
    const laneEnd = openCfdChannel(name);
    const displayEnd = openCfdChannel(name);
    const timers = new FakeTimers();
    const publisher = new CfdPublisher(laneEnd, 2000, timers);
    const actions: CustomerAction[] = [];
    publisher.onCustomerAction((a) => actions.push(a));
    publisher.publish(cartState(4, { mode: "thanks", changeText: "GH₵5.00", receiptChoice: true }));

    const subscriber = new CfdSubscriber(displayEnd, 6000, laneClosedState, timers);
    const shown: CfdState[] = [];
    subscriber.onState((s) => shown.push(s));
    await vi.waitFor(() => expect(shown.map((s) => s.changeText)).toEqual(["GH₵5.00"]));
    subscriber.sendAction({ kind: "receipt", choice: "none" });
    await vi.waitFor(() => expect(actions).toEqual([{ kind: "receipt", choice: "none" }]));

    subscriber.dispose();
    publisher.dispose();
    laneEnd.close();
    displayEnd.close();
  });
});
