import { expect, test } from "vitest";
import type { PaymentRequest } from "../sale/paymentTypes";
import { tenderFor, cartOf } from "../sale/testing/tenderFixtures";
import { ScriptedAdapter } from "../sale/testing/scriptedAdapter";
import { parkableRequest } from "./parkedState";

async function unresolved(options: { cashFirst?: number; amount?: number } = {}) {
  const rig = tenderFor(cartOf(3000), new ScriptedAdapter("reject"));
  if (options.cashFirst) rig.tender.addCash(options.cashFirst);
  await rig.tender.payElectronic("card", options.amount === undefined ? {} : { amount: options.amount });
  const known = new Map<string, PaymentRequest>(rig.requests.map((r) => [r.paymentId, r]));
  return { tender: rig.tender, known };
}

test.each([
  { title: "the one unknown payment covering the sale", options: {}, forget: false, parkable: true },
  { title: "cash already taken", options: { cashFirst: 1000 }, forget: false, parkable: false },
  { title: "a payment for part of the sale", options: { amount: 2000 }, forget: false, parkable: false },
  { title: "a payment whose request the lane lost", options: {}, forget: true, parkable: false },
])("$title: parkable $parkable", async ({ options, forget, parkable }) => {
  const { tender, known } = await unresolved(options);
  const request = parkableRequest(tender, (id) => (forget ? undefined : known.get(id)));
  expect(request !== null).toBe(parkable);
});
