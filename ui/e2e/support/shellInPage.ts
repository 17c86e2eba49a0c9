// Runs in a page of the lane's origin: the lane as the boot composes it over the host that served
// the page, shown by the real AppShell, with the subscriptions to the scale and to the printer's health
// counted and the customer display's messages collected. The test signs cashiers in and out and
// reads what the shell left subscribed.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import type { CfdMessage } from "../../src/cfd/cfdState";
import type { LaneController } from "../../src/lane/laneController";
import { AppShell } from "../../src/screens/AppShell";
import type { RunningHost } from "../host";
import { composeLane, printerReady } from "./lane";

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

const shown = (text: string) => document.body.textContent?.includes(text) ?? false;

async function until(done: () => boolean): Promise<void> {
  while (!done()) await new Promise((r) => setTimeout(r, 10));
}

/** Composes the lane printing on `printerPort` and shows the shell on an open till. */
export async function start(token: string, base: string, printerPort: number) {
  // The test has stored the printer's port in the host's configuration: a page writes no files.
  const host = { token, base, writeConfig: () => undefined } as unknown as RunningHost;
  const lane = await composeLane(host, { printerPort });
  const scale = lane.parts.scale!;
  await printerReady(lane);
  const printerHealth = lane.parts.printerHealth!;
  const scaleSubs = counted(scale.onLive.bind(scale));
  const printerSubs = counted(printerHealth.onChange.bind(printerHealth));
  scale.onLive = scaleSubs.subscribe;
  printerHealth.onChange = printerSubs.subscribe;
  // The helper's own first controller is not the shell's.
  lane.controller.dispose();
  await lane.openTill();

  const made: LaneController[] = [];
  const snapshots: Array<Extract<CfdMessage, { type: "snapshot" }>> = [];
  const display = new BroadcastChannel("pos-cfd");
  display.onmessage = (e: MessageEvent<CfdMessage>) => void (e.data.type === "snapshot" && snapshots.push(e.data));
  const root = document.createElement("div");
  document.body.replaceChildren(root);
  createRoot(root).render(
    createElement(AppShell, {
      auth: lane.services.auth,
      shift: lane.services.shift,
      title: "Lane",
      fmt: lane.services.fmt,
      makeController: (actor, employee, till) => {
        const c = lane.services.makeController(actor, employee.displayName, till.id);
        made.push(c);
        return c;
      },
      openDrawer: () => undefined,
      wedge: { maxInterKeyMs: 30, minLength: 6 },
    }),
  );
  const signInShown = () => document.querySelector('[role="dialog"][aria-label="Sign in"]') !== null;
  await until(signInShown);

  const live = () => [scaleSubs.live(), printerSubs.live()];
  return {
    live,
    made: () => made.length,
    async signIn(code: string, pin: string) {
      const answer = await lane.services.auth.loginWithPin(code, pin);
      if (!answer.ok) throw new Error(`sign-in refused: ${JSON.stringify(answer)}`);
      await until(() => shown("Ready for the next customer"));
      return live();
    },
    async signOut() {
      await lane.services.auth.logout();
      await until(signInShown);
      return live();
    },
    /** The product's EAN-13 code as the scanner sends it. */
    async codeOf(productId: string) {
      const row = await lane.db.get<{ code: string }>("SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", [productId]);
      return row!.code.replace(/^0/, "");
    },
    printer: () => made.at(-1)!.store.get().devices.printer,
    lines: () => document.querySelectorAll(".ledger-row").length,
    snapshotLines: () => snapshots.map((m) => m.state.lines.length),
  };
}
