import { expect, test } from "vitest";
import { defaultLaneConfig } from "../config/laneConfig";
import { livePinsProblem } from "./livePins";
// The host refuses a live lane's first file by the same cases, before it writes anything
// (tests/host/lane_config_test.cpp), and the page says the host's words again on its screen.
import CASES from "./livePinsCases.json";

const OFF = { evat: false, card: false, momo: false };

test.each(CASES)("a live first start with $title", ({ seedPins, wrong }) => {
  const cfg = { ...defaultLaneConfig("5a".repeat(32)), mode: "live", features: OFF, ...(seedPins ? { seedPins } : {}) };
  expect(livePinsProblem(cfg)).toBe(
    wrong && `lane.config.json has settings the lane cannot run with: ${wrong.join("; ")}. Correct lane.config.json with the lane stopped, then start the lane again.`,
  );
  // A lane that is not live starts with the demo PINs, and with any of the store's own.
  expect(livePinsProblem({ ...cfg, mode: "training" })).toBeNull();
});
