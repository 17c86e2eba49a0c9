import { Subscribers } from "../subscribers";
import type { Transport } from "../transport";

/** An in-memory device link: records writes, and the test plays the device's answers. */
export class FakeTransport implements Transport {
  isOpen = true;
  readonly writes: Uint8Array[] = [];
  /** Called after every accepted write, to answer like a device would. */
  onWrite: (bytes: Uint8Array) => void = () => undefined;
  failWrites = false;
  private readonly dataSubs = new Subscribers<[Uint8Array]>();
  private readonly closeSubs = new Subscribers<[string]>();

  constructor(readonly id = "fake") {}

  async write(bytes: Uint8Array): Promise<void> {
    if (this.failWrites || !this.isOpen) throw new Error(`${this.id} is closed`);
    this.writes.push(Uint8Array.from(bytes));
    this.onWrite(bytes);
  }

  deliver(bytes: Uint8Array | number[] | string): void {
    const chunk = typeof bytes === "string" ? new TextEncoder().encode(bytes) : Uint8Array.from(bytes);
    this.dataSubs.emit(chunk);
  }

  endByDevice(reason = "connection closed by device"): void {
    this.isOpen = false;
    this.closeSubs.emit(reason);
  }

  written(): number[] {
    return this.writes.flatMap((w) => [...w]);
  }

  onData(fn: (bytes: Uint8Array) => void): () => void {
    return this.dataSubs.add(fn);
  }

  onClose(fn: (reason: string) => void): () => void {
    return this.closeSubs.add(fn);
  }

  async close(): Promise<void> {
    this.isOpen = false;
  }
}
