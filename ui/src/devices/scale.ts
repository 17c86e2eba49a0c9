/** A reading of the platter; subscribers get null instead when the scale's link has closed. */
export interface LiveWeight {
  grams: number;
  stable: boolean;
  at: number;
}

export type WeighFailure =
  | "disconnected"
  | "not_returned_to_zero"
  | "overload"
  | "underload"
  | "protocol_error"
  | "below_minimum"
  | "timeout"
  | "cancelled";

export type WeighResult = { ok: true; grams: number } | { ok: false; reason: WeighFailure; grams?: number };

/** What the lane sees of a scale, real or simulated. */
export interface Scale {
  onLive(fn: (live: LiveWeight | null) => void): () => void;
  weigh(abortSignal?: AbortSignal): Promise<WeighResult>;
}

export type ScaleFrame =
  | { kind: "weight"; grams: number; stable: boolean }
  | { kind: "overload" }
  | { kind: "underload" }
  | { kind: "busy" }
  | { kind: "ack"; cmd: "zero" | "tare" }
  | { kind: "error"; detail: string };

export interface ScaleProtocol {
  readonly name: string;
  requestWeight(): Uint8Array | undefined;
  zero(): Uint8Array | undefined;
  tare(): Uint8Array | undefined;
  /** The frames completed by these bytes, in order. */
  feed(chunk: Uint8Array): ScaleFrame[];
}
