import type { LaneChange } from "../backoffice/backOfficePort";
import { errorText } from "../core/errorText";
import type { LogLevel } from "../host/logLine";

const TOPICS: readonly LaneChange[] = ["catalogue", "store", "staff", "till"];

/** The lane's counters of change, by what each counts; a counter moves with every write to it, in the same transaction. */
export type ChangeCounters = Partial<Record<LaneChange, number>>;

/** Reads what a change made, again: answers whether it was read (a failed read is read again at the next check). */
export type ReadAgain = (change: LaneChange, elsewhere: boolean) => Promise<boolean>;

export interface LaneChanges {
  /**
   * Sets how the page reads again what a change made, once the page holds what it first read;
   * what changed since the counters were first read is read again now.
   */
  readWith(readAgain: ReadAgain): void;
  /**
   * A save on this page: whatever it moves is this page's own, not another page's, and is read
   * again once `write` is done (awaited before the answer with `awaitRead`).
   */
  saving<T>(change: LaneChange, write: () => Promise<T>, awaitRead?: boolean): Promise<T>;
  /**
   * Before the page prices a scan, looks up, prints or signs in: reads the counters, and reads again
   * what moved since the page last read it (and waits for a read again still under way). Answers
   * whether anything was read again. A failed check leaves the page with what it holds.
   */
  catchUp(): Promise<boolean>;
  /** Runs `listener` for each change another page made, once this page has read it again; answers the unsubscribe. */
  onElsewhere(listener: (change: LaneChange) => void): () => void;
  close(): void;
}

/**
 * Where the counters come from: the host, which reads them from the database after every write
 * and answers at once what it read, and tells the page as soon as a write moved them.
 */
export interface ChangeSource {
  /** The counters as the lane now holds them. */
  read(): Promise<unknown>;
  /** The host's word of the counters, which may come late or not at all; answers the unsubscribe. */
  heard(listener: (counters: unknown) => void): () => void;
  log(level: LogLevel, message: string): void;
}

/** The counters a message names; anything else in it is no counter of this lane's, and dropped. */
function countersOf(value: unknown): ChangeCounters {
  const counters: ChangeCounters = {};
  if (typeof value !== "object" || value === null) return counters;
  for (const topic of TOPICS) {
    const n = (value as Record<string, unknown>)[topic];
    if (typeof n === "number" && Number.isSafeInteger(n)) counters[topic] = n;
  }
  return counters;
}

/**
 * What this page holds of one kind of record, by the counter it was read at. Reads run one at a
 * time; a read asked for while one runs is made once that ends, for the newest counter asked.
 * Each read's counter was read before it starts, so what it holds is at least that new.
 */
class Held {
  at: number;
  private wanted: number;
  private elsewhere = false;
  private tail: Promise<void> = Promise.resolve();
  private queued: Promise<void> | null = null;

  constructor(
    private readonly change: LaneChange,
    at: number,
    private readonly read: () => ReadAgain | null,
    private readonly told: (change: LaneChange) => void,
  ) {
    this.at = at;
    this.wanted = at;
  }

  /**
   * Reads again up to counter `to` unless held already; answers once it is, or the read failed,
   * and in any case not before the reads asked for earlier are done.
   */
  follow(to: number, elsewhere: boolean): Promise<void> {
    if (to <= this.at && this.queued === null) return this.tail;
    this.wanted = Math.max(this.wanted, to);
    if (elsewhere && to > this.at) this.elsewhere = true;
    this.queued ??= this.tail = this.tail.then(() => this.run());
    return this.queued;
  }

  private async run(): Promise<void> {
    this.queued = null;
    const to = this.wanted;
    const elsewhere = this.elsewhere;
    this.elsewhere = false;
    const readAgain = this.read();
    if (to <= this.at || !readAgain) return;
    // A read that throws is a read that failed: the next check reads again, and the reads after it still run.
    if (!(await readAgain(this.change, elsewhere).catch(() => false))) return;
    this.at = Math.max(this.at, to);
    if (elsewhere) this.told(this.change);
  }
}

/**
 * Opened as the page starts, before it reads what the counters count, so that whatever is written
 * meanwhile, on any page of the lane in any browser, is read again once the page is ready.
 */
export async function laneChanges(source: ChangeSource): Promise<LaneChanges> {
  const listeners = new Set<(change: LaneChange) => void>();
  let readAgain: ReadAgain | null = null;
  const readCounters = async () => countersOf(await source.read());
  const first = await readCounters();
  const told = (change: LaneChange) => {
    for (const listener of [...listeners]) listener(change);
  };
  const held = new Map(TOPICS.map((t) => [t, new Held(t, first[t] ?? 0, () => readAgain, told)] as const));
  // This page's saves under way, by what they change: what they move is not another page's.
  const ours = new Map<LaneChange, Set<Promise<void>>>(TOPICS.map((t) => [t, new Set()]));

  const followElsewhere = async (change: LaneChange, to: number) => {
    const h = held.get(change)!;
    const before = h.at;
    if (to > h.at) await Promise.all(ours.get(change)!);
    await h.follow(to, true);
    return h.at > before;
  };
  const follow = async (counters: ChangeCounters) => {
    if (!readAgain) return false;
    const read = await Promise.all(TOPICS.map((t) => followElsewhere(t, counters[t] ?? 0)));
    return read.some(Boolean);
  };
  const off = source.heard((counters) => void follow(countersOf(counters)));
  let warned = false;
  const catchUp = async () => {
    let counters: ChangeCounters;
    try {
      counters = await readCounters();
      warned = false;
    } catch (e) {
      // Selling goes on with what the page holds; the log says so once until a check works again.
      if (!warned) source.log("WARN", `the lane's counters of change were not read, so the page goes on with what it holds: ${errorText(e)}`);
      warned = true;
      return false;
    }
    return follow(counters);
  };

  return {
    readWith(read) {
      readAgain = read;
      void catchUp();
    },
    async saving(change, write, awaitRead = false) {
      let done!: () => void;
      const mine = new Promise<void>((resolve) => (done = resolve));
      const saves = ours.get(change)!;
      saves.add(mine);
      const readOwn = async () => {
        try {
          await held.get(change)!.follow((await readCounters())[change] ?? 0, false);
        } catch (e) {
          source.log("WARN", `what this page saved was not read again: ${errorText(e)}`);
        } finally {
          saves.delete(mine);
          done();
        }
      };
      let answer: Awaited<ReturnType<typeof write>>;
      try {
        answer = await write();
      } finally {
        const reading = readOwn();
        if (awaitRead) await reading;
      }
      return answer;
    },
    catchUp,
    onElsewhere(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    close: off,
  };
}
