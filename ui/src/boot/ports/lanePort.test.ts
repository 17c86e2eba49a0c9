import { describe, expect, test } from "vitest";
import type { LaneClaim, LaneGrant } from "../../host/laneClaim";
import { LaneSeat } from "./lanePort";

/** A host that answers the claims in order, and a recovery that fails as many times as told. */
function seat(answers: LaneGrant[], failures = 0) {
  const calls: string[] = [];
  const claim: LaneClaim = {
    sole: false,
    claim: async (take) => {
      calls.push(take ? "take" : "claim");
      return answers.shift() ?? { granted: true, recover: false };
    },
    onLost: () => () => undefined,
  };
  let failing = failures;
  const lane = new LaneSeat({
    claim,
    recover: async () => {
      calls.push("recover");
      if (failing-- > 0) throw new Error("journal write failed");
    },
    handOver: async (employee) => void calls.push(`hand over to ${employee}`),
  });
  return { lane, calls };
}

describe("a page's seat on the lane", () => {
  test("another page's lane is not settled nor handed over; the page's own is, once", async () => {
    const { lane, calls } = seat([{ granted: false }, { granted: true, recover: true }, { granted: true, recover: false }]);
    expect(await lane.claim("emp-orvi", false)).toBe("elsewhere");
    expect(await lane.claim("emp-orvi", true)).toBe("held");
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    expect(calls).toEqual(["claim", "take", "recover", "hand over to emp-orvi", "claim", "hand over to emp-sefi"]);
  });

  test("a recovery that failed runs again at the next claim, though the host no longer asks for it", async () => {
    const { lane, calls } = seat([{ granted: true, recover: true }], 1);
    await expect(lane.claim("emp-sefi", false)).rejects.toThrow("journal write failed");
    expect(await lane.claim("emp-sefi", false)).toBe("held");
    expect(calls).toEqual(["claim", "recover", "claim", "recover", "hand over to emp-sefi"]);
  });

  test("two presses at once take the lane one after the other and recover once", async () => {
    const { lane, calls } = seat([{ granted: true, recover: true }]);
    expect(await Promise.all([lane.claim("emp-sefi", true), lane.claim("emp-sefi", true)])).toEqual(["held", "held"]);
    expect(calls).toEqual(["take", "recover", "hand over to emp-sefi", "take", "hand over to emp-sefi"]);
  });
});
