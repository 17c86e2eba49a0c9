import { describe, expect, test } from "vitest";
import { makeActor } from "../staff/permissions";
import { authoriseMovement } from "./cashMovements";

const cashier = makeActor("cashier", { "cash.drop": 20000 });
const supervisor = makeActor("super", { "cash.drop": 100000, "drawer.no_sale": null });
const lowSupervisor = makeActor("low", { "cash.drop": 1000 });
const noRights = makeActor("nobody", {});

describe("drops, pick-ups and paid in: the actor's own limit decides", () => {
  test.each([
    { title: "within the limit, supervisor not named", kind: "drop", amount: 20000, approver: supervisor, result: { ok: true, approvedBy: null } },
    { title: "pick-up within the limit", kind: "pickup", amount: 500, approver: undefined, result: { ok: true, approvedBy: null } },
    {
      title: "above the limit without approver",
      kind: "paid_in",
      amount: 20001,
      approver: undefined,
      result: { ok: false, check: { ok: false, reason: "needs_approval", permission: "cash.drop", amount: 20001 } },
    },
    { title: "above the limit with a supervisor", kind: "drop", amount: 50000, approver: supervisor, result: { ok: true, approvedBy: "super" } },
    {
      title: "above both limits",
      kind: "drop",
      amount: 50000,
      approver: lowSupervisor,
      result: { ok: false, check: { ok: false, reason: "approver_lacks_permission", permission: "cash.drop", amount: 50000 } },
    },
  ] as const)("$title", ({ kind, amount, approver, result }) => {
    expect(authoriseMovement(kind, amount, cashier, approver)).toEqual(result);
  });
});

describe("paid out and no-sale: always a second person, whose right decides", () => {
  const refused = (reason: string, permission: string, amount: number) => ({
    ok: false,
    check: { ok: false, reason, permission, amount },
  });
  test.each([
    { title: "paid out without approver", kind: "paid_out", amount: 100, actor: supervisor, approver: undefined, result: refused("needs_approval", "cash.drop", 100) },
    { title: "paid out: the supervisor's limit counts, not the cashier's", kind: "paid_out", amount: 50000, actor: noRights, approver: supervisor, result: { ok: true, approvedBy: "super" } },
    { title: "paid out above the supervisor's limit", kind: "paid_out", amount: 1001, actor: cashier, approver: lowSupervisor, result: refused("needs_approval", "cash.drop", 1001) },
    { title: "no-sale without approver", kind: "no_sale", amount: 0, actor: cashier, approver: undefined, result: refused("needs_approval", "drawer.no_sale", 0) },
    { title: "no-sale with an approver lacking the right", kind: "no_sale", amount: 0, actor: cashier, approver: lowSupervisor, result: refused("needs_approval", "drawer.no_sale", 0) },
    { title: "no-sale approved by oneself", kind: "no_sale", amount: 0, actor: supervisor, approver: supervisor, result: refused("self_approval", "drawer.no_sale", 0) },
    { title: "no-sale approved", kind: "no_sale", amount: 0, actor: cashier, approver: supervisor, result: { ok: true, approvedBy: "super" } },
  ] as const)("$title", ({ kind, amount, actor, approver, result }) => {
    expect(authoriseMovement(kind, amount, actor, approver)).toEqual(result);
  });
});
