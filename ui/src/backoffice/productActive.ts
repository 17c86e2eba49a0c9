import { stillReads, type BackOfficeContext, type Change } from "./backOfficeContext";

/**
 * Taking a product off sale or back on: the flag, its master outbox row and the audit entry. Its
 * batch is refused unless the product is still in the other state, so two pages that both saw it
 * on sale take it off once.
 */
export function activeChange(ctx: BackOfficeContext, productId: string, active: boolean): Change {
  return {
    statements: [
      stillReads("SELECT active FROM product WHERE id = ?", [productId], active ? 0 : 1),
      { sql: "UPDATE product SET active = ?, version = version + 1 WHERE id = ?", params: [active ? 1 : 0, productId] },
      ctx.outbox("product", productId, { active }),
    ],
    entry: { action: active ? "product.reactivated" : "product.deactivated", entityType: "product", entityId: productId },
  };
}
