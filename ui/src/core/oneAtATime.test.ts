import { expect, test } from "vitest";
import { oneAtATime } from "./oneAtATime";

/** A read whose runs the test ends one by one, in any order it likes. */
function heldReads() {
  const runs: Array<{ n: number; end(fail?: boolean): void }> = [];
  const read = () =>
    new Promise<number>((resolve, reject) => {
      const n = runs.length + 1;
      runs.push({ n, end: (fail) => (fail ? reject(new Error(`run ${n} failed`)) : resolve(n)) });
    });
  return { runs, read };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

test("asks made while a read runs share one more read, started only once the first has ended", async () => {
  const { runs, read } = heldReads();
  const ask = oneAtATime(read);
  const first = ask();
  const during = [ask(), ask(), ask()];
  await settled();
  expect(runs.length).toBe(1);
  runs[0]!.end();
  expect(await first).toBe(1);
  await settled();
  expect(runs.length).toBe(2);
  const afterItStarted = ask();
  runs[1]!.end();
  expect(await Promise.all(during)).toEqual([2, 2, 2]);
  await settled();
  expect(runs.length).toBe(3);
  runs[2]!.end();
  expect(await afterItStarted).toBe(3);
  // Idle again: the next ask reads at once.
  const idle = ask();
  await settled();
  runs[3]!.end();
  expect(await idle).toBe(4);
});

test("a read that fails answers its own asks with the failure; the one waiting still reads", async () => {
  const { runs, read } = heldReads();
  const ask = oneAtATime(read);
  const failing = ask();
  const waiting = ask();
  runs[0]!.end(true);
  await expect(failing).rejects.toThrow("run 1 failed");
  await settled();
  runs[1]!.end();
  expect(await waiting).toBe(2);
});
