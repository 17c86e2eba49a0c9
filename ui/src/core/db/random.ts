/** n cryptographically strong random bytes; replaceable so tests can fix ids and salts. */
export type RandomBytes = (n: number) => Uint8Array<ArrayBuffer>;

export const cryptoRandomBytes: RandomBytes = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));
