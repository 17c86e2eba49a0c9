import { expect, test } from "vitest";
import { InTurn } from "./inTurn";

/** A catch-up the test ends by hand, and the acts in the order they ran. */
function lane() {
  const checks: Array<{ end(fail?: boolean): void }> = [];
  const catchUp = () => new Promise<void>((resolve, reject) => void checks.push({ end: (fail) => (fail ? reject(new Error("no counters")) : resolve()) }));
  const ran: string[] = [];
  const act = (name: string) => () => void ran.push(name);
  return { checks, ran, turns: new InTurn(catchUp), act };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

test("a scan waiting to catch up is overtaken by nothing: the keys, clicks and scans after it run after it, in order", async () => {
  const { checks, ran, turns, act } = lane();
  turns.run(act("key 1"));
  void turns.run(act("scan"), () => true);
  void turns.run(act("key 2"));
  void turns.run(act("Pay"));
  void turns.run(act("second scan"), () => true);
  await settled();
  expect(ran).toEqual(["key 1"]);
  checks[0]!.end();
  await settled();
  expect(ran).toEqual(["key 1", "scan", "key 2", "Pay"]);
  checks[1]!.end();
  await settled();
  expect(ran).toEqual(["key 1", "scan", "key 2", "Pay", "second scan"]);
  // Nothing waits: an act that needs no check runs as it is asked, and answers as it does.
  expect(turns.run(() => "at once")).toBe("at once");
});

test("an act's turn ends as it starts, and a check that fails leaves the act to run on what the page holds", async () => {
  const { checks, ran, turns, act } = lane();
  let paid = () => undefined as void;
  const payment = turns.run(() => {
    ran.push("payment started");
    return new Promise<void>((done) => (paid = done));
  }, () => true);
  void turns.run(act("key during the payment"));
  await settled();
  checks[0]!.end(true);
  await settled();
  expect(ran).toEqual(["payment started", "key during the payment"]);
  paid();
  await payment;
});
