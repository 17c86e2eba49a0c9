import type { CfdChannel } from "../cfdChannel";
import type { CfdLine, CfdMessage, CfdState } from "../cfdState";
import type { CfdTimers } from "../cfdTimers";

/** A clock and intervals that move only when the test says so. */
export class FakeTimers implements CfdTimers {
  time = 1_000_000;
  private readonly intervals = new Set<{ ms: number; next: number; fn: () => void }>();

  now = () => this.time;

  every(ms: number, fn: () => void): () => void {
    const entry = { ms, next: this.time + ms, fn };
    this.intervals.add(entry);
    return () => this.intervals.delete(entry);
  }

  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.intervals].filter((i) => i.next <= end).sort((a, b) => a.next - b.next)[0];
      if (!due) break;
      this.time = due.next;
      due.next += due.ms;
      due.fn();
    }
    this.time = end;
  }

  get active(): number {
    return this.intervals.size;
  }
}

/** One end of a channel: records what the page posts; `deliver` plays a message from another page. */
export class FakeChannel implements CfdChannel {
  readonly posted: CfdMessage[] = [];
  private readonly listeners = new Set<(data: unknown) => void>();
  closed = false;

  post(message: CfdMessage): void {
    this.posted.push(structuredClone(message));
  }

  onMessage(fn: (data: unknown) => void): () => void {
    const listener = (data: unknown) => fn(data);
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  close(): void {
    this.closed = true;
  }

  deliver(data: unknown): void {
    for (const fn of [...this.listeners]) fn(structuredClone(data));
  }

  get listening(): number {
    return this.listeners.size;
  }

  /** Takes what was posted since the last call. */
  take(): CfdMessage[] {
    return this.posted.splice(0);
  }
}

export function cfdLines(count: number, from = 1): CfdLine[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `l${from + i}`,
    description: `Item ${from + i}`,
    qtyText: "1 × GH₵1.00",
    amountText: "GH₵1.00",
  }));
}

export function cartState(lineCount: number, overrides: Partial<CfdState> = {}): CfdState {
  const lines = cfdLines(lineCount);
  return {
    mode: lineCount ? "cart" : "idle",
    lines,
    ...(lines.length ? { lastAddedId: lines[lines.length - 1]!.id } : {}),
    itemCount: lineCount,
    subtotalText: `GH₵${lineCount}.00`,
    totalText: `GH₵${lineCount}.00`,
    dueText: `GH₵${lineCount}.00`,
    receiptChoice: false,
    language: "en",
    ...overrides,
  };
}
