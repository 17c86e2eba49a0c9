import { describe, expect, test } from "vitest";
import { checkPermission, hasPermission, makeActor, type Permission } from "./permissions";

const cashier = makeActor("emp-cashier", { "line.void": 2000, "drawer.no_sale": 0, "price.override": null });
const supervisor = makeActor("emp-super", { "line.void": 10000, "cash.drop": undefined });

describe("hasPermission", () => {
  test.each([
    { title: "limit 0, amount 0", permission: "drawer.no_sale", amount: 0, allowed: true },
    { title: "limit 0, amount 1", permission: "drawer.no_sale", amount: 1, allowed: false },
    { title: "at the limit", permission: "line.void", amount: 2000, allowed: true },
    { title: "sign ignored", permission: "line.void", amount: -2000, allowed: true },
    { title: "over the limit", permission: "line.void", amount: 2001, allowed: false },
    { title: "null limit", permission: "price.override", amount: 99999999, allowed: true },
    { title: "absent permission at 0", permission: "refund", amount: 0, allowed: false },
    { title: "inherited names are not permissions", permission: "toString", amount: 0, allowed: false },
  ])("$title", ({ permission, amount, allowed }) => {
    expect(hasPermission(cashier, permission as Permission, amount)).toBe(allowed);
  });

  test("makeActor turns an absent limit into no limit", () => {
    expect(supervisor.permissions["cash.drop"]).toEqual({ limit: null });
  });
});

describe("checkPermission", () => {
  test.each([
    { title: "alone, approver ignored", amount: 500, approver: supervisor, result: { ok: true } },
    { title: "needs approval", amount: 2500, approver: undefined, result: { ok: false, reason: "needs_approval", permission: "line.void", amount: 2500 } },
    { title: "approved", amount: 2500, approver: supervisor, result: { ok: true, approvedBy: "emp-super" } },
    { title: "self approval before the approver's rights", amount: 2500, approver: makeActor("emp-cashier", { "line.void": null }), result: { ok: false, reason: "self_approval", permission: "line.void", amount: 2500 } },
    { title: "approver's limit too low", amount: 10001, approver: supervisor, result: { ok: false, reason: "approver_lacks_permission", permission: "line.void", amount: 10001 } },
    { title: "approver without the permission", amount: 2500, approver: makeActor("emp-other", {}), result: { ok: false, reason: "approver_lacks_permission", permission: "line.void", amount: 2500 } },
  ])("$title", ({ amount, approver, result }) => {
    expect(checkPermission(cashier, "line.void", amount, approver)).toEqual(result);
  });
});
