import { afterEach, expect, test } from "vitest";
import type { LaneChange } from "../backoffice/backOfficePort";
import { laneChanges, type LaneChanges } from "./laneChanges";

const opened: Array<LaneChanges | BroadcastChannel> = [];
afterEach(() => opened.splice(0).forEach((c) => c.close()));

/** Resolves once `n` messages of the lane's channel have reached a page opened after the others. */
function heardBy(n: number) {
  const last = new BroadcastChannel("pos-lane");
  opened.push(last);
  let seen = 0;
  return new Promise<void>((done) => (last.onmessage = () => ++seen === n && done()));
}

test("a page still starting reads a save made on another page once it is ready to read, once however often it was saved", async () => {
  const starting = laneChanges();
  const saving = laneChanges();
  opened.push(starting, saving);
  saving.readWith(async () => {});
  const delivered = heardBy(3);
  await saving.saved("catalogue");
  await saving.saved("catalogue");
  await saving.saved("store");
  await delivered;

  const read: Array<[LaneChange, boolean]> = [];
  starting.readWith(async (change, elsewhere) => void read.push([change, elsewhere]));
  await expect.poll(() => read).toEqual([
    ["catalogue", true],
    ["store", true],
  ]);
  await saving.saved("staff");
  await expect.poll(() => read.at(-1)).toEqual(["staff", true]);
});
