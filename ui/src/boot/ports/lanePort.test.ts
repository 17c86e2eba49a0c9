import { describe, expect, test } from "vitest";
import type { LaneClaim, LaneGrant, LaneLoss } from "../../host/laneClaim";
import { LaneSeat } from "./lanePort";

/** A host that answers the claims in order, a recovery that fails as many times as told, and a sale that stops when told. */
function seat(answers: LaneGrant[], failures = 0) {
  const calls: string[] = [];
  let lose: (why: LaneLoss) => void = () => undefined;
  const claim: LaneClaim = {
    sole: false,
    claim: async (take) => {
      calls.push(take ? "take" : "claim");
      return answers.shift() ?? { granted: true, recover: "none" };
    },
    onLost: (listener) => {
      lose = listener;
      return () => undefined;
    },
    release: async () => void calls.push("let go"),
    onTurn: () => () => undefined,
  };
  let failing = failures;
  let stopped: () => void = () => undefined;
  const finishSale = () => {
    calls.push("sale stopped");
    stopped();
  };
  const lane = new LaneSeat({
    claim,
    recover: async (from) => {
      calls.push(`recover ${from}`);
      if (failing-- > 0) throw new Error("journal write failed");
    },
    handOver: async (employee) => void calls.push(`hand over to ${employee}`),
    stopSelling: (taken) => {
      calls.push(taken ? "stop, taken" : "stop");
      return new Promise<void>((resolve) => (stopped = resolve));
    },
  });
  claim.onLost((why) => lane.lost(why));
  return { lane, calls, lose: (why: LaneLoss) => lose(why), finishSale };
}

describe("a page's seat on the lane", () => {
  test("another page's lane is not settled nor handed over; the page's own is, once, by what left it", async () => {
    const { lane, calls } = seat([
      { granted: false, waiting: false },
      { granted: false, waiting: true },
      { granted: true, recover: "page" },
      { granted: true, recover: "none" },
    ]);
    expect(await lane.claim("emp-orvi", false)).toBe("elsewhere");
    expect(await lane.claim("emp-orvi", true)).toBe("waiting");
    expect(await lane.claim("emp-orvi", true)).toBe("held");
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    expect(calls).toEqual(["claim", "take", "take", "recover page", "hand over to emp-orvi", "claim", "hand over to emp-sefi"]);
  });

  test("a recovery that failed runs again at the next claim, though the host no longer asks for it", async () => {
    const { lane, calls } = seat([{ granted: true, recover: "start" }], 1);
    await expect(lane.claim("emp-sefi", false)).rejects.toThrow("journal write failed");
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    expect(calls).toEqual(["claim", "recover start", "claim", "recover start", "hand over to emp-sefi"]);
  });

  test("two presses at once take the lane one after the other and recover once", async () => {
    const { lane, calls } = seat([{ granted: true, recover: "start" }]);
    expect(await Promise.all([lane.claim("emp-sefi", true), lane.claim("emp-sefi", true)])).toEqual(["held", "held"]);
    expect(calls).toEqual(["take", "recover start", "hand over to emp-sefi", "take", "hand over to emp-sefi"]);
  });

  test("asked for the lane, the page lets go only once its sale has stopped, and a press meanwhile waits for that", async () => {
    const { lane, calls, lose, finishSale } = seat([{ granted: true, recover: "none" }]);
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    lose("taken");
    // The press of "Take the lane back" is answered after the letting go, which waits for the sale.
    const back = lane.claim("emp-sefi", true);
    await new Promise((queued) => setImmediate(queued));
    finishSale();
    expect(await back).toBe("held");
    expect(calls).toEqual(["claim", "hand over to emp-sefi", "stop, taken", "sale stopped", "let go", "take", "hand over to emp-sefi"]);
  });

  test("a sale put aside at a switch of cashier is kept before the next cashier's claim; one not kept fails that claim and is kept at the next", async () => {
    const { lane, calls } = seat([]);
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    let fails = 2;
    let release: () => void = () => undefined;
    const slow = new Promise<void>((resolve) => (release = resolve));
    lane.keepSale(async () => {
      calls.push("keep");
      await slow;
      if (fails-- > 0) throw new Error("database or disk is full");
      calls.push("kept");
    });
    const orvi = lane.claim("emp-orvi", false);
    await new Promise((queued) => setImmediate(queued));
    expect(calls.at(-1)).toBe("keep");
    release();
    await expect(orvi).rejects.toThrow("database or disk is full");
    expect(await lane.claim("emp-orvi", false)).toBe("held");
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    expect(calls).toEqual([
      "claim", "hand over to emp-sefi",
      "keep", "keep",
      "keep", "kept", "claim", "hand over to emp-orvi",
      "claim", "hand over to emp-sefi",
    ]);
  });

  test("a page whose link ended stops its sale and lets nothing go: the host already has", async () => {
    const { lane, calls, lose, finishSale } = seat([]);
    lose("ended");
    finishSale();
    await lane.take(false);
    expect(calls).toEqual(["stop", "sale stopped", "claim"]);
  });
});
