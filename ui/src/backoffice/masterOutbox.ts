import type { Statement } from "../core/db/databaseClient";
import type { Clock, HybridLogicalClock } from "../core/db/hlc";
import { insertStatement } from "../core/db/statements";
import type { MasterKind } from "./backOfficeContext";

/** A change of master data for the "master" stream: {kind, id, then the changes in their order}. */
export function masterOutboxRow(
  hlc: HybridLogicalClock,
  now: Clock,
  kind: MasterKind,
  id: string,
  changes: Record<string, unknown>,
): Statement {
  const at = now();
  return insertStatement("outbox", {
    stream: "master",
    entity_id: `${kind}:${id}`,
    payload_json: JSON.stringify({ kind, id, ...changes }),
    hlc: hlc.tick(),
    created_at: at,
    next_try_at: at,
  });
}
