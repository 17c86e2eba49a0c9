import { changedWhen, type BackOfficeContext, type Change } from "./backOfficeContext";

/**
 * Taking a product off sale or back on: the flag, its master outbox row and the audit entry. Its
 * batch is refused when the product is in that state already, so two pages that both saw it on
 * sale take it off once.
 */
export function activeChange(ctx: BackOfficeContext, productId: string, active: boolean): Change {
  return {
    statements: [
      changedWhen("(SELECT active FROM product WHERE id = ?) IS ?", [productId, active ? 1 : 0]),
      { sql: "UPDATE product SET active = ?, version = version + 1 WHERE id = ?", params: [active ? 1 : 0, productId] },
      ctx.outbox("product", productId, { active }),
    ],
    entry: { action: active ? "product.reactivated" : "product.deactivated", entityType: "product", entityId: productId },
  };
}
