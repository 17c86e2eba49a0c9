import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { cryptoRandomBytes, type RandomBytes } from "../db/random";
import { enrolledBadgeForms, readBadge } from "./badgeRead";

export const defaultPinIterations = 600000;
const PIN_SCHEME = "pbkdf2-sha256";
const SALT_BYTES = 16;

const utf8 = (text: string) => new TextEncoder().encode(text);
const subtle = () => globalThis.crypto.subtle;

const HEX_PAIRS = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, "0"));

export function toHex(bytes: Uint8Array): string {
  let out = "";
  for (const b of bytes) out += HEX_PAIRS[b]!;
  return out;
}

/** One byte per complete pair of digits; an odd last digit is dropped. */
export function fromHex(text: string): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(Math.floor(text.length / 2));
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
  return out;
}

const encoder = new TextEncoder();
let scratch = new Uint8Array(4096);

// Synchronous: each row of the audit chain hashes the one before, so the chain cannot wait on the
// platform's asynchronous digest once per row. The text is encoded into a kept buffer: a new
// buffer for each of an import's many rows costs more than hashing it.
export function sha256Hex(text: string): string {
  if (scratch.length < text.length * 3) scratch = new Uint8Array(text.length * 3);
  const { written } = encoder.encodeInto(text, scratch);
  return toHex(sha256(scratch.subarray(0, written)));
}

/**
 * HMAC-SHA-256 of UTF-8 texts under one key, as hex. Keyed once and synchronous: a product import
 * checks each of its many codes against the badges, which the platform's one-call-at-a-time
 * asynchronous facility makes several times slower.
 */
export function hmacSha256Hasher(keyBytes: Uint8Array): (text: string) => string {
  const keyed = hmac.create(sha256, keyBytes);
  return (text) => toHex(keyed.clone().update(utf8(text)).digest());
}

/** HMAC-SHA-256 keyed with the raw key bytes over the UTF-8 text, as 64 lower-case hex digits. */
export function hmacSha256Hex(keyBytes: Uint8Array, text: string): Promise<string> {
  return Promise.resolve(hmacSha256Hasher(keyBytes)(text));
}

/** Looks at every position even after a difference, so the time taken tells nothing. */
export function constantTimeEquals(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

export async function pbkdf2Sha256Hex(pin: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<string> {
  const key = await subtle().importKey("raw", utf8(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle().deriveBits({ name: "PBKDF2", hash: "SHA-256", salt, iterations }, key, 256);
  return toHex(new Uint8Array(bits));
}

/** The stored form of a PIN: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>", a fresh salt each time. */
export async function hashPin(
  pin: string,
  iterations: number = defaultPinIterations,
  random: RandomBytes = cryptoRandomBytes,
): Promise<string> {
  const salt = random(SALT_BYTES);
  return `${PIN_SCHEME}$${iterations}$${toHex(salt)}$${await pbkdf2Sha256Hex(pin, salt, iterations)}`;
}

/** The iteration count comes from the stored text, so hashes made with another count still verify. */
export async function verifyPin(pin: string, stored: string): Promise<boolean> {
  const [scheme, iterations, salt, hash] = stored.split("$");
  if (scheme !== PIN_SCHEME || !iterations || !salt || !hash) return false;
  return constantTimeEquals(await pbkdf2Sha256Hex(pin, fromHex(salt), Number(iterations)), hash);
}

/** The stored form of badges: the UID is never kept, only its HMAC, as read (`readBadge`), under the lane's badge key. */
export function badgeUidHash(badgeKey: Uint8Array, uid: string): Promise<string> {
  return hmacSha256Hex(badgeKey, readBadge(uid));
}

/**
 * Every hash a badge may be held under, the one it is stored under now first: a look-up finds one
 * enrolled in any of its forms (`enrolledBadgeForms`).
 */
export function badgeLookupHasher(badgeKey: Uint8Array): (uid: string) => string[] {
  const mac = hmacSha256Hasher(badgeKey);
  return (uid) => enrolledBadgeForms(uid).map(mac);
}
