/** A byte link to one device; the printer and scale drivers speak only through this. */
export interface Transport {
  readonly id: string;
  readonly isOpen: boolean;
  /** Resolves once the host has written and flushed the bytes; rejects on failure. */
  write(bytes: Uint8Array): Promise<void>;
  onData(fn: (bytes: Uint8Array) => void): () => void;
  /** Called when the link ends by itself, with the reason. */
  onClose(fn: (reason: string) => void): () => void;
  close(): Promise<void>;
}

/** A device that did not answer in time; told apart from other failures by its kind. */
export class TransportTimeoutError extends Error {
  constructor(what: string, ms: number) {
    super(`${what} timed out after ${ms} ms`);
    this.name = "TransportTimeoutError";
  }
}
