import type { ChainedBatch, HeldChain } from "../core/db/auditLog";
import type { Actor } from "../core/staff/permissions";
import { stockChangeFrom } from "./adjustStock";
import { auditedWrite, type BackOfficeContext, type Change } from "./backOfficeContext";
import type { BackOfficeProduct, DepartmentRow, ProductDraft } from "./backOfficeTypes";
import { departmentCode, DepartmentLookups } from "./departmentChange";
import { activeChange } from "./productActive";
import { ProductLookups } from "./productLookups";
import { productChange } from "./saveProduct";
import { errorText } from "../core/errorText";

/** What the import needs of the back-office service besides the shared context. */
export interface ImportHost extends BackOfficeContext {
  departments(): Promise<DepartmentRow[]>;
  saveDepartment(actor: Actor, input: { name: string; ageMin: number | null }): Promise<{ ok: true; id: string } | { ok: false }>;
}

/** What the apply writes for one accepted row. */
export interface ApplyEntry {
  draft: ProductDraft;
  existing: BackOfficeProduct | undefined;
  category: string;
  stockMilli: number | null;
  active: boolean;
}

// Products per batch: about a megabyte and a half of statements.
const APPLY_GROUP = 250;

/**
 * Creates the departments in one batch, each checked as if the ones before it were stored, and
 * records their ids by lower-cased name; a refused name is passed over. When the batch fails they
 * are saved one at a time, so only the one at fault is left out.
 */
export async function createDepartments(
  ctx: ImportHost,
  actor: Actor,
  names: string[],
  departmentIds: Map<string, string>,
): Promise<void> {
  if (names.length === 0) return;
  const lookups = await DepartmentLookups.read(ctx.db, names.map((name) => departmentCode(name.trim())));
  const created = new Map<string, string>();
  const builds = names.map((name) => () => {
    const change = lookups.change(ctx, { name, ageMin: null }, undefined);
    if ("ok" in change) return null;
    created.set(name.toLowerCase(), change.id);
    return auditedWrite(actor, [change]);
  });
  try {
    await ctx.audit.hold(async (chain) => chain.store(await chain.build(builds)));
  } catch {
    created.clear();
    for (const name of names) {
      const saved = await ctx.saveDepartment(actor, { name, ageMin: null });
      if (saved.ok) created.set(name.toLowerCase(), saved.id);
    }
  }
  for (const [name, id] of created) departmentIds.set(name, id);
}

const refusalMessage = (reason: string) => reason.replace(/^barcode_(invalid|in_use): /, "").replace(/_/g, " ");

function notSaved(e: unknown): string {
  const text = errorText(e);
  // A uniqueness conflict comes from a save made at the same time.
  return text.includes("UNIQUE") ? refusalMessage("conflict_try_again") : `not saved: ${text}`;
}

interface BuiltGroup<E> {
  group: E[];
  /** Each row's refusal message, or null. */
  messages: (string | null)[];
  batch: ChainedBatch;
}

/** A group's batch on its way, and how it ended: null when stored. */
interface SentGroup<E> {
  built: BuiltGroup<E>;
  start: number;
  stored: Promise<{ failed: unknown } | null>;
}

/**
 * Writes the rows in groups, one batch each, after one read of what all their checks need. Each
 * group is built and sent while the one before it is still on its way, checked against the lookups
 * as the groups before it leave them; the database stores them in order or refuses the later one.
 * A group that fails is tried again alone, as it may only have arrived before the one it follows;
 * failing alone, it is written one product per batch, each read afresh, so only the row at fault
 * goes unsaved. Tells `done` of each row once its group is stored: the message of a row that was
 * not saved, or null. A read that fails stops the apply (it throws) after the batches on their way
 * have settled.
 */
export async function applyRows<E extends ApplyEntry>(
  ctx: BackOfficeContext,
  actor: Actor,
  entries: E[],
  departmentIds: Map<string, string>,
  done: (entry: E, failure: string | null) => void,
): Promise<void> {
  const drafts = new Map(entries.map((e) => [e, { ...e.draft, departmentId: departmentIds.get(e.category.toLowerCase()) ?? "" }]));
  const draftsFrom = (start: number) => entries.slice(start).map((e) => drafts.get(e)!);
  const report = (built: BuiltGroup<E>) => built.group.forEach((entry, i) => done(entry, built.messages[i]!));
  await ctx.audit.hold(async (chain) => {
    let lookups = await ProductLookups.read(ctx, draftsFrom(0));
    let next = 0;
    const send = async (): Promise<SentGroup<E> | null> => {
      if (next >= entries.length) return null;
      const start = next;
      next = Math.min(entries.length, next + APPLY_GROUP);
      const built = await buildGroup(ctx, actor, chain, entries.slice(start, next), drafts, lookups);
      const stored = chain.store(built.batch).then(
        () => null,
        (failed: unknown) => ({ failed }),
      );
      return { built, start, stored };
    };
    // The start of the group that failed beside another and is tried again alone.
    let alone = -1;
    let current: SentGroup<E> | null = null;
    let ahead: SentGroup<E> | null = null;
    try {
      current = await send();
      while (current) {
        if (current.start !== alone) ahead = await send();
        const outcome = await current.stored;
        if (outcome === null) {
          report(current.built);
          current = ahead ?? (await send());
          ahead = null;
          continue;
        }
        // The group ahead chained on this one's rows. Stored, it proves they were stored too, and
        // only the answer was lost; otherwise the database refused it as well.
        if (ahead !== null && (await ahead.stored) === null) {
          report(current.built);
          report(ahead.built);
          current = await send();
          ahead = null;
          continue;
        }
        ahead = null;
        chain.restart();
        if (current.start === alone) await oneByOne(ctx, actor, chain, current.built.group, drafts, outcome.failed, done);
        else alone = next = current.start;
        // The lookups took the rows not stored as saved.
        lookups = await ProductLookups.read(ctx, draftsFrom(next));
        current = await send();
      }
    } catch (e) {
      // What the host stored before the failure is told as saved.
      for (const sent of [current, ahead]) if (sent !== null && (await sent.stored) === null) report(sent.built);
      throw e;
    }
  });
}

/** A failed group's products one per batch, each checked against what the one before stored. */
async function oneByOne<E extends ApplyEntry>(
  ctx: BackOfficeContext,
  actor: Actor,
  chain: HeldChain,
  group: E[],
  drafts: Map<E, ProductDraft>,
  failed: unknown,
  done: (entry: E, failure: string | null) => void,
): Promise<void> {
  if (group.length === 1) return done(group[0]!, notSaved(failed));
  for (const entry of group) {
    const alone = await buildGroup(ctx, actor, chain, [entry], drafts, await ProductLookups.read(ctx, [drafts.get(entry)!]));
    const stored = await chain.store(alone.batch).then(
      () => alone.messages[0]!,
      (e: unknown) => {
        chain.restart();
        return notSaved(e);
      },
    );
    done(entry, stored);
  }
}

/** One batch for the group: each product's save, state and stock with their audit entries, in row order. */
async function buildGroup<E extends ApplyEntry>(
  ctx: BackOfficeContext,
  actor: Actor,
  chain: HeldChain,
  group: E[],
  drafts: Map<E, ProductDraft>,
  lookups: ProductLookups,
): Promise<BuiltGroup<E>> {
  const messages: (string | null)[] = group.map(() => null);
  const batch = await chain.build(
    group.map((entry, i) => () => {
      const product = productChange(ctx, actor, drafts.get(entry)!, lookups);
      if ("ok" in product) {
        messages[i] = refusalMessage(product.reason);
        return null;
      }
      const changes: Change[] = [product];
      if (entry.active !== (entry.existing?.active ?? true)) changes.push(activeChange(ctx, product.id, entry.active));
      const stockBefore = entry.existing?.stockMilli ?? 0;
      if (entry.stockMilli !== null && entry.stockMilli !== stockBefore) {
        const count = { countedMilli: entry.stockMilli, reason: "adjust" as const, note: "Excel import" };
        const stock = stockChangeFrom(ctx, product.id, count, lookups.product(product.id)?.stockMilli ?? 0);
        if (!("ok" in stock)) changes.push(stock);
      }
      return auditedWrite(actor, changes);
    }),
  );
  return { group, messages, batch };
}
