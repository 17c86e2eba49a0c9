/** Cuts a byte stream into lines; empty lines are never returned. */
export class LineFramer {
  private buf: number[] = [];
  private readonly terminators: Set<number>;

  constructor(
    terminators: number[] = [13, 10],
    private readonly maxLen = 4096,
  ) {
    this.terminators = new Set(terminators);
  }

  push(chunk: Uint8Array): Uint8Array[] {
    const lines: Uint8Array[] = [];
    for (const b of chunk) {
      if (this.terminators.has(b)) {
        if (this.buf.length > 0) lines.push(Uint8Array.from(this.buf));
        this.buf = [];
      } else {
        this.buf.push(b);
        // A runaway line is dropped; what follows up to the next terminator stands alone.
        if (this.buf.length > this.maxLen) this.buf = [];
      }
    }
    return lines;
  }
}
