import { pbkdf2Sync } from "node:crypto";
import { describe, expect, test } from "vitest";
import {
  badgeLookupHasher,
  badgeUidHash,
  constantTimeEquals,
  defaultPinIterations,
  fromHex,
  hashPin,
  hmacSha256Hasher,
  hmacSha256Hex,
  sha256Hex,
  toHex,
  verifyPin,
} from "./hashing";

const utf8 = (s: string) => new TextEncoder().encode(s);
const fixedSalt = (n: number) => Uint8Array.from({ length: n }, (_, i) => i);

describe("hex", () => {
  test("round trip, lower case, zero-padded", () => {
    expect(toHex(Uint8Array.from([0, 1, 0xab, 0xff]))).toBe("0001abff");
    expect([...fromHex("0001ABff")]).toEqual([0, 1, 0xab, 0xff]);
  });

  test("an odd last digit is dropped", () => {
    expect([...fromHex("abc")]).toEqual([0xab]);
  });
});

describe("digests", () => {
  test("SHA-256 and HMAC-SHA-256 of known vectors, over UTF-8", async () => {
    expect(await sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    expect(await sha256Hex("é")).toBe(toHex(new Uint8Array(await crypto.subtle.digest("SHA-256", utf8("é")))));
    expect(hmacSha256Hasher(utf8("Jefe"))("what do ya want for nothing?")).toBe(
      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
    );
  });

  test("a badge typed in lower case with blanks, or written apart by a reader, hashes like the clean UID, as the platform's HMAC does", async () => {
    const key = fromHex("11".repeat(32));
    const platform = await crypto.subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    const mac = async (text: string) => toHex(new Uint8Array(await crypto.subtle.sign("HMAC", platform, utf8(text))));
    const clean = await mac("04A1B2C3");
    for (const read of [" 04a1b2c3 \n", "04:A1:B2:C3", "04-a1-b2-c3", "04 A1 B2 C3"]) expect(await badgeUidHash(key, read), read).toBe(clean);
    // A look-up also finds the badge where a version that kept the separators stored it, the stored form first.
    const separated = await Promise.all(["04:A1:B2:C3", "04-A1-B2-C3", "04 A1 B2 C3"].map(mac));
    const lookUp = badgeLookupHasher(key);
    expect(lookUp("04a1b2c3")).toEqual([clean, ...separated]);
    expect(lookUp("04-a1-b2-c3")).toEqual([clean, ...separated]);
    expect(lookUp("x")).toEqual([await mac("X")]);
  });
});

// RFC 4231's cases whose data is text (3 and 4 hash bytes that are not UTF-8); case 5 publishes
// only the first 128 bits.
describe("hmacSha256Hex against RFC 4231", () => {
  const block = (byte: number, n: number) => new Uint8Array(n).fill(byte);
  test.each([
    { rfcCase: 1, key: block(0x0b, 20), text: "Hi There", mac: "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
    { rfcCase: 2, key: utf8("Jefe"), text: "what do ya want for nothing?", mac: "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
    { rfcCase: 5, key: block(0x0c, 20), text: "Test With Truncation", mac: "a3b6167473100ee06e0c796c2955552b" },
    {
      rfcCase: 6,
      key: block(0xaa, 131),
      text: "Test Using Larger Than Block-Size Key - Hash Key First",
      mac: "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
    },
    {
      rfcCase: 7,
      key: block(0xaa, 131),
      text:
        "This is a test using a larger than block-size key and a larger than block-size data." +
        " The key needs to be hashed before being used by the HMAC algorithm.",
      mac: "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
    },
  ])("case $rfcCase", async ({ key, text, mac }) => {
    const answer = hmacSha256Hex(key, text);
    expect(answer).toBeInstanceOf(Promise);
    const hex = await answer;
    expect(hex).toMatch(/^[0-9a-f]{64}$/);
    expect(hex.startsWith(mac)).toBe(true);
  });

  test("a text beyond ASCII is hashed as its UTF-8 bytes", async () => {
    const key = block(0x0b, 20);
    const platform = await crypto.subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    const mac = toHex(new Uint8Array(await crypto.subtle.sign("HMAC", platform, utf8("GH₵ 12·50 é"))));
    expect(await hmacSha256Hex(key, "GH₵ 12·50 é")).toBe(mac);
  });
});

describe("constantTimeEquals", () => {
  test.each([
    { a: "abc", b: "abc", equal: true },
    { a: "abc", b: "abd", equal: false },
    { a: "abc", b: "abcd", equal: false },
    { a: "", b: "", equal: true },
  ])("$a vs $b", ({ a, b, equal }) => {
    expect(constantTimeEquals(a, b)).toBe(equal);
  });
});

describe("PIN hashes", () => {
  test("the stored form records scheme, count, salt and key, matching an independent PBKDF2", async () => {
    const stored = await hashPin("4821", 1000, fixedSalt);
    const key = pbkdf2Sync("4821", Buffer.from(fixedSalt(16)), 1000, 32, "sha256").toString("hex");
    expect(stored).toBe(`pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$${key}`);
  });

  // Three runs of 600,000 iterations: 6 s with four copies of the unit tests on a busy machine.
  test("the real count: 600,000 iterations, 118 characters, verified", { timeout: 60_000 }, async () => {
    const stored = await hashPin("4821");
    expect(stored).toMatch(/^pbkdf2-sha256\$600000\$[0-9a-f]{32}\$[0-9a-f]{64}$/);
    expect(stored).toHaveLength(118);
    const [, , salt] = stored.split("$");
    const key = pbkdf2Sync("4821", Buffer.from(salt!, "hex"), defaultPinIterations, 32, "sha256").toString("hex");
    expect(stored.endsWith(key)).toBe(true);
    expect(await verifyPin("4821", stored)).toBe(true);
  });

  test("two hashes of one PIN differ and both verify; another PIN does not", async () => {
    const a = await hashPin("4821", 10);
    const b = await hashPin("4821", 10);
    expect(a).not.toBe(b);
    expect(await verifyPin("4821", a)).toBe(true);
    expect(await verifyPin("4821", b)).toBe(true);
    expect(await verifyPin("4822", a)).toBe(false);
  });

  test.each([
    { title: "three parts", stored: "pbkdf2-sha256$10$0001" },
    { title: "another scheme", stored: "argon2id$10$0001$00" },
    { title: "empty salt", stored: "pbkdf2-sha256$10$$00" },
    { title: "empty text", stored: "" },
  ])("never verifies: $title", async ({ stored }) => {
    expect(await verifyPin("4821", stored)).toBe(false);
  });

  test("parts after the fourth are ignored", async () => {
    expect(await verifyPin("4821", (await hashPin("4821", 10)) + "$extra")).toBe(true);
  });
});
