/** No lock lasts longer than 8 hours, however many failures came before. */
export const MAX_LOCK_MS = 28_800_000;

export interface LockoutPolicy {
  maxFailures: number;
  lockMs: number;
}

/**
 * The end of the lock that this failure count starts, or null when it starts none: every
 * multiple of maxFailures locks, each lock twice as long as the one before, up to the cap.
 */
export function lockUntil(failures: number, now: number, policy: LockoutPolicy): number | null {
  if (failures % policy.maxFailures !== 0) return null;
  const nth = failures / policy.maxFailures;
  return now + Math.min(policy.lockMs * 2 ** (nth - 1), MAX_LOCK_MS);
}

/** Wrong PINs left before the next lock. */
export function attemptsLeft(failures: number, policy: LockoutPolicy): number {
  return policy.maxFailures - (failures % policy.maxFailures);
}
