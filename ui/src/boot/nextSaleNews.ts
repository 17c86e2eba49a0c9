// What the lane has to tell the cashier who next sells on this page: what the recovery found (a
// sale completed just before the stop, a sale kept for its own cashier) and what became of her own
// kept sales. News for one cashier is hers alone: whoever else sells first is not told it, and it
// waits, unheard, for her next sign-in.

export interface News {
  text: string;
  /** The one employee it is for; anyone's who sells next when absent. */
  for?: string;
  /** Runs once it has been told: what makes it no news at the next sign-in or start. */
  heard?: () => Promise<void>;
}

export class NextSaleNews {
  private items: News[] = [];
  private recording: Promise<unknown> = Promise.resolve();

  tell(news: News): void {
    this.items.push(news);
  }

  /** Drops what was read for the cashier who signed in: it is read again at the next sign-in. */
  dropPersonal(): void {
    this.items = this.items.filter((n) => n.for === undefined);
  }

  /** The page lost the lane: the page that takes it finds all of this again. */
  clear(): void {
    this.items = [];
  }

  /** Resolves once what was last told is recorded as heard: a sign-in reads its news after that. */
  async heard(): Promise<void> {
    await this.recording;
  }

  /** What `employeeId` is told as she starts selling, in one text, or null; the rest is dropped. */
  takeFor(employeeId: string): string | null {
    const told = this.items.filter((n) => n.for === undefined || n.for === employeeId);
    this.items = [];
    this.recording = Promise.allSettled(told.map((n) => n.heard?.()));
    return told.length > 0 ? told.map((n) => n.text).join(" ") : null;
  }
}
