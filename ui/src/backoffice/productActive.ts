import type { BackOfficeContext, Change } from "./backOfficeContext";

/** Taking a product off sale or back on: the flag, its master outbox row and the audit entry. */
export function activeChange(ctx: BackOfficeContext, productId: string, active: boolean): Change {
  return {
    statements: [
      { sql: "UPDATE product SET active = ?, version = version + 1 WHERE id = ?", params: [active ? 1 : 0, productId] },
      ctx.outbox("product", productId, { active }),
    ],
    entry: { action: active ? "product.reactivated" : "product.deactivated", entityType: "product", entityId: productId },
  };
}
