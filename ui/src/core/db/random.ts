/** n cryptographically strong random bytes; replaceable so tests can fix ids and salts. */
export type RandomBytes = (n: number) => Uint8Array<ArrayBuffer>;

export const cryptoRandomBytes: RandomBytes = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));

/** The platform's maximum for one getRandomValues call. */
const MOST_PER_FILL = 65536;

/**
 * Strong random bytes drawn from a pool that `fill` refills when it runs dry, each byte handed out
 * once. An import makes tens of thousands of ids, and one call to the platform per id costs more
 * than the rest of making it.
 */
export function pooledRandomBytes(
  poolSize = 4096,
  fill: (into: Uint8Array<ArrayBuffer>) => void = (into) => void globalThis.crypto.getRandomValues(into),
): RandomBytes {
  const size = Math.min(poolSize, MOST_PER_FILL);
  const pool = new Uint8Array(size);
  let used = size;
  return (n) => {
    if (n > size) return cryptoRandomBytes(n);
    if (used + n > size) {
      fill(pool);
      used = 0;
    }
    const out = pool.slice(used, used + n);
    used += n;
    return out;
  };
}
