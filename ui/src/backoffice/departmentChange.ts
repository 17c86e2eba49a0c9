import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import { insertStatement } from "../core/db/statements";
import { shortId, stillReads, type BackOfficeContext, type Change } from "./backOfficeContext";
import { refuse, type DepartmentDraft, type Refusal } from "./backOfficeTypes";

/** Department codes: upper case, each run of other characters one "_", at most 20 characters. */
export const departmentCode = (name: string) => name.toUpperCase().replace(/[^A-Z0-9]+/g, "_").slice(0, 20);

const ROOT_DEPARTMENT = { id: "store", parent_id: null, code: "STORE", name: "All departments", version: 1 };

/** A stored department as its edit reads it. */
export interface DepartmentBefore {
  name: string;
  version: number;
  age_min: number | null;
}

/**
 * What department saves check against: which department holds each code and whether the root
 * exists. Saves built from it are recorded, so a later draft sees the codes the earlier ones took.
 */
export class DepartmentLookups {
  private constructor(
    private readonly codeOwner: Map<string, string>,
    private rootExists: boolean,
  ) {}

  static async read(db: DatabaseClient, codes: string[]): Promise<DepartmentLookups> {
    const rows = await db.all<{ code: string; id: string }>(
      `SELECT code, id FROM department WHERE code IN (${codes.map(() => "?").join(", ")}) OR id = 'store'`,
      codes,
    );
    return new DepartmentLookups(
      new Map(rows.filter((r) => codes.includes(r.code)).map((r) => [r.code, r.id])),
      rows.some((r) => r.id === ROOT_DEPARTMENT.id),
    );
  }

  /**
   * The rows and audit entry of a department save, or its refusal. An edit's batch is refused
   * unless the department is still the version read as `before`, which its audit entry records.
   */
  change(ctx: BackOfficeContext, input: DepartmentDraft, before: DepartmentBefore | undefined): (Change & { id: string }) | Refusal {
    const name = input.name.trim();
    if (name.length < 2) return refuse("name_required", "name");
    const id = input.id ?? shortId(ctx, "dep-");
    const code = departmentCode(name);
    const owner = this.codeOwner.get(code);
    if (owner !== undefined && owner !== id) return refuse("duplicate_name", "name");

    const statements: Statement[] = [];
    if (before) {
      statements.push(stillReads("SELECT version FROM department WHERE id = ?", [id], before.version), {
        sql: "UPDATE department SET name = ?, code = ?, age_min = ?, version = version + 1 WHERE id = ?",
        params: [name, code, input.ageMin, id],
      });
    } else {
      if (!this.rootExists) statements.push(insertStatement("department", ROOT_DEPARTMENT));
      this.rootExists = true;
      statements.push(insertStatement("department", { id, parent_id: "store", code, name, age_min: input.ageMin, version: 1 }));
    }
    for (const [held, holder] of this.codeOwner) if (holder === id) this.codeOwner.delete(held);
    this.codeOwner.set(code, id);
    const after = { name, ageMin: input.ageMin };
    statements.push(ctx.outbox("department", id, after));
    return {
      id,
      statements,
      entry: {
        action: before ? "department.updated" : "department.created",
        entityType: "department",
        entityId: id,
        detail: { before: before ? { name: before.name, version: before.version, age_min: before.age_min } : null, after },
      },
    };
  }
}
