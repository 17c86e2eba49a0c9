import type { FiscalDocument, FiscalRecord, FiscalStamp } from "../sale/records";

export type NumberedDocument = FiscalDocument & { counter: number };

export type AuthorityOutcome =
  | { status: "stamped"; stamp: FiscalStamp }
  | { status: "rejected"; code: string; message: string }
  | { status: "unreachable" };

/** The tax authority's connector; a throw counts as unreachable. */
export interface FiscalAuthority {
  submit(document: NumberedDocument): Promise<AuthorityOutcome>;
}

/** Where fiscal records live: the lane repository. */
export interface FiscalStore {
  nextCounter(deviceId: string): Promise<number>;
  save(record: FiscalRecord): Promise<void>;
  /** Pending records of every device, by device and counter. */
  pending(): Promise<FiscalRecord[]>;
}

export interface FiscalHealth {
  pending: number;
  oldestAgeMs: number;
  blockSales: boolean;
  deadlineAt: number | null;
}

export type StampStatus = "stamped" | "rejected" | "deferred";
