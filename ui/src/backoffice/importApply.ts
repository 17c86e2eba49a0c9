import { isChainConflict, storedAfterAll, type ChainedBatch, type HeldChain } from "../core/db/auditLog";
import type { Actor } from "../core/staff/permissions";
import { stockChangeFrom } from "./adjustStock";
import { auditedWrite, changedSinceRead, type BackOfficeContext, type Change } from "./backOfficeContext";
import type { DepartmentRow, ProductDraft } from "./backOfficeTypes";
import { BADGE_IN_IMPORT_ROW } from "./backOfficeTexts";
import { departmentCode, DepartmentLookups } from "./departmentChange";
import { activeChange } from "./productActive";
import { stopsTheDatabase } from "./importFailure";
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
  category: string;
  stockMilli: number | null;
  active: boolean;
}

// Products per batch: about a megabyte and a half of statements.
export const APPLY_GROUP = 250;

/**
 * Creates the departments in one batch, each checked as if the ones before it were stored, and
 * records their ids by lower-cased name; a refused name is passed over. When the batch is not
 * stored they are saved one at a time, so only the one at fault is left out; a failure of the
 * whole database stops them (it throws).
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
    await ctx.audit.hold(async (chain) => {
      const batch = await chain.build(builds);
      await chain.store(batch).catch(async (e: unknown) => {
        if (!(await storedAfterAll(ctx.db, batch.head))) throw e;
      });
    });
  } catch (e) {
    if (stopsTheDatabase(e)) throw e;
    created.clear();
    for (const name of names) {
      const saved = await ctx.saveDepartment(actor, { name, ageMin: null });
      if (saved.ok) created.set(name.toLowerCase(), saved.id);
    }
  }
  for (const [name, id] of created) departmentIds.set(name, id);
}

/**
 * A batch refused only because what it was built from moved on (the audit chain, or a product
 * another page or process saved meanwhile): the rows themselves were not refused.
 */
const buildAgain = (e: unknown) => isChainConflict(e) || changedSinceRead(e);

const refusalMessage = (reason: string) =>
  reason === "barcode_is_badge" ? BADGE_IN_IMPORT_ROW : reason.replace(/^barcode_(invalid|in_use): /, "").replace(/_/g, " ");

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
  /** How many times the batch was sent again as built after the chain guard refused it. */
  resent: number;
}

// Two requests sent one after the other may reach the database in the other order: the guard then
// refuses the later group, built on a head that is not stored yet. Sent again as built once the
// one before is stored, with nothing left in front of it, it goes in unless another writer moved
// the chain on: refused again, it is built afresh.
const RESENDS = 1;

/**
 * Writes the rows in groups, one batch each, after one read of what all their checks need. Each
 * group is built and sent while the one before it is still on its way, checked against the lookups
 * as the groups before it leave them; the database stores them in order or refuses the later one.
 * A group whose answer is a failure is looked up: its last audit row stored, it was saved and only
 * the answer was lost. A group the chain guard refused is sent again as built, with the group ahead
 * of it, as it may only have arrived before the one it follows. A group not stored otherwise, or
 * refused again, is built and tried again alone; failing alone, it is written one product per
 * batch, each read afresh, so only the row at fault goes unsaved. A failure of the whole database
 * (locked, full, read-only, I/O, damaged), or a read that fails, stops the apply at once: it
 * throws, having told what was stored.
 * Tells `done` of each row once its group is stored: the message of a row that was not saved, or
 * null.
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
  /**
   * How a group ended: null when stored, whatever its answer said, or the failure. The chain
   * guard's refusal is the database's own answer, not a lost one: nothing to look up.
   */
  const failureOf = async (sent: SentGroup<E>): Promise<{ failed: unknown } | null> => {
    const outcome = await sent.stored;
    if (outcome === null) return null;
    if (!isChainConflict(outcome.failed) && (await storedAfterAll(ctx.db, sent.built.batch.head))) return null;
    return outcome;
  };
  await ctx.audit.hold(async (chain) => {
    let lookups = await ProductLookups.read(ctx, draftsFrom(0));
    let next = 0;
    const store = (built: BuiltGroup<E>, start: number, resent: number): SentGroup<E> => ({
      built,
      start,
      resent,
      stored: chain.store(built.batch).then(
        () => null,
        (failed: unknown) => ({ failed }),
      ),
    });
    const send = async (): Promise<SentGroup<E> | null> => {
      if (next >= entries.length) return null;
      const start = next;
      next = Math.min(entries.length, next + APPLY_GROUP);
      return store(await buildGroup(ctx, actor, chain, entries.slice(start, next), drafts, lookups), start, 0);
    };
    // The start of the group that failed beside another and is tried again alone.
    let alone = -1;
    let current: SentGroup<E> | null = null;
    let ahead: SentGroup<E> | null = null;
    try {
      current = await send();
      while (current) {
        if (ahead === null && current.start !== alone) ahead = await send();
        const outcome = await failureOf(current);
        if (outcome === null) {
          report(current.built);
          current = ahead ?? (await send());
          ahead = null;
          continue;
        }
        // The group ahead chained on this one's rows, so it cannot be stored without them: once
        // the database refused this one it need not be waited for.
        if (stopsTheDatabase(outcome.failed)) {
          ahead = null;
          throw outcome.failed;
        }
        // Stored after all, it proves they were stored too, only after this one was looked up.
        if (ahead !== null && (await failureOf(ahead)) === null) {
          report(current.built);
          report(ahead.built);
          current = await send();
          ahead = null;
          continue;
        }
        // Refused by the guard alone, the head it chains on is stored by now unless another writer
        // moved the chain on; the group ahead, chained on this one, was refused with it.
        if (isChainConflict(outcome.failed) && current.resent < RESENDS) {
          current = store(current.built, current.start, current.resent + 1);
          if (ahead !== null) ahead = store(ahead.built, ahead.start, ahead.resent);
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
      // What the host stored before the failure is told as saved; the group ahead, stored,
      // proves the one it chained on was stored too.
      const settled = async (sent: SentGroup<E>) => (await failureOf(sent).catch((f: unknown) => ({ failed: f }))) === null;
      const aheadStored = ahead !== null && (await settled(ahead));
      if (current !== null && (aheadStored || (await settled(current)))) report(current.built);
      if (aheadStored) report(ahead!.built);
      throw e;
    }
  });
}

/**
 * A failed group's products one per batch, each checked against what the one before stored. A
 * batch refused only because another writer moved the audit chain on is built again; a failure of
 * the whole database stops them (it throws).
 */
async function oneByOne<E extends ApplyEntry>(
  ctx: BackOfficeContext,
  actor: Actor,
  chain: HeldChain,
  group: E[],
  drafts: Map<E, ProductDraft>,
  failed: unknown,
  done: (entry: E, failure: string | null) => void,
): Promise<void> {
  if (group.length === 1 && !buildAgain(failed)) return done(group[0]!, notSaved(failed));
  for (const entry of group) {
    for (;;) {
      const alone = await buildGroup(ctx, actor, chain, [entry], drafts, await ProductLookups.read(ctx, [drafts.get(entry)!]));
      const failure = await chain.store(alone.batch).then(
        () => null,
        (e: unknown) => e,
      );
      if (failure === null || (await storedAfterAll(ctx.db, alone.batch.head))) {
        done(entry, alone.messages[0]!);
        break;
      }
      if (stopsTheDatabase(failure)) throw failure;
      chain.restart();
      // Another page or process wrote meanwhile: the row itself was not refused, so it is built
      // again on what they wrote. Each refusal means someone else wrote, so this ends once no one
      // else writes.
      if (buildAgain(failure)) continue;
      done(entry, notSaved(failure));
      break;
    }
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
      // The state and stock as the lookups read them: a group built again reads them afresh.
      const stored = lookups.product(product.id);
      if (entry.active !== (stored?.active ?? true)) changes.push(activeChange(ctx, product.id, entry.active));
      const stockBefore = stored?.stockMilli ?? 0;
      if (entry.stockMilli !== null && entry.stockMilli !== stockBefore) {
        const count = { countedMilli: entry.stockMilli, reason: "adjust" as const, note: "Excel import" };
        const stock = stockChangeFrom(ctx, product.id, count, stockBefore);
        if (!("ok" in stock)) changes.push(stock);
      }
      return auditedWrite(actor, changes);
    }),
  );
  return { group, messages, batch };
}
