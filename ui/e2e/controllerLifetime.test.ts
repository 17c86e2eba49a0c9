// A lane controller lives as long as its cashier: on the lane as the boot composes it over a real
// host, with a loopback printer, sign-ins and sign-outs go through the shell's controller holder.
import { expect, test } from "vitest";
import type { CfdMessage } from "../src/cfd/cfdState";
import type { LaneController } from "../src/lane/laneController";
import { ControllerHolder } from "../src/screens/controllerHolder";
import { startHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { FakePrinter } from "./support/fakePrinter";
import { composeLane, printerReady } from "./support/lane";

/** Wraps `subscribe` so the subscriptions made through it and not yet removed are counted. */
function counted<F>(subscribe: (fn: F) => () => void): { subscribe: (fn: F) => () => void; live: () => number } {
  let live = 0;
  return {
    live: () => live,
    subscribe(fn) {
      const off = subscribe(fn);
      live++;
      let removed = false;
      return () => {
        if (!removed) live--;
        removed = true;
        off();
      };
    },
  };
}

test("twenty sign-ins leave one scale and one printer listener, and a printer drop reaches the customer display from the cashier on screen only", async () => {
  installEventSource();
  const host = await startHost();
  const printer = await FakePrinter.start();
  const display = new BroadcastChannel("pos-cfd");
  try {
    const lane = await composeLane(host, { printerPort: printer.port });
    await printerReady(lane);
    const scale = lane.parts.scale!;
    const printerHealth = lane.parts.printerHealth!;
    const scaleSubs = counted(scale.onLive.bind(scale));
    const printerSubs = counted(printerHealth.onChange.bind(printerHealth));
    scale.onLive = scaleSubs.subscribe;
    printerHealth.onChange = printerSubs.subscribe;
    // The support lane's own controller is not the shell's.
    lane.controller.dispose();

    const till = await lane.openTill();
    const shell = new ControllerHolder<LaneController>();
    let current: LaneController | null = null;
    for (let i = 0; i < 20; i++) {
      if (i > 0) {
        await lane.services.auth.logout();
        shell.drop();
      }
      expect(await lane.services.auth.loginWithPin("101", "7639")).toMatchObject({ ok: true });
      const session = lane.services.auth.current!;
      current = shell.hold(session.employee.id, till, () => lane.services.makeController(session.actor, session.employee.displayName, till));
    }
    expect([scaleSubs.live(), printerSubs.live()]).toEqual([1, 1]);

    const snapshots: Array<Extract<CfdMessage, { type: "snapshot" }>> = [];
    display.onmessage = (e: MessageEvent<CfdMessage>) => void (e.data.type === "snapshot" && snapshots.push(e.data));
    const withLines = (n: number) => snapshots.filter((m) => m.state.lines.length === n).length;
    const scan = async (productId: string, lines: number) => {
      const row = await lane.db.get<{ code: string }>("SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", [productId]);
      await current!.scan(row!.code.replace(/^0/, ""));
      await expect.poll(() => withLines(lines)).toBeGreaterThan(0);
    };
    // One item on screen, the printer drops, a second item: a controller no longer on screen would
    // publish its own empty sale between the two.
    await scan("rice5", 1);
    await printer.stop();
    await expect.poll(() => current!.store.get().devices.printer).toBe("down");
    await scan("oil", 2);
    const afterFirstItem = snapshots.slice(snapshots.findIndex((m) => m.state.lines.length === 1));
    expect(afterFirstItem.filter((m) => m.state.lines.length === 0)).toEqual([]);
  } finally {
    display.close();
    await host.stop();
  }
});
