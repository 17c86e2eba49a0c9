/**
 * A minimal ZIP reader over the central directory, enough for the parts of a workbook. Entries
 * are decompressed with the web view's own raw-deflate stream.
 */

import { FileTooLarge } from "./tooLarge";

const END_RECORD = 0x06054b50;
const CENTRAL_HEADER = 0x02014b50;
const END_RECORD_SIZE = 22;
const END_SEARCH_SPAN = 66_000;

/**
 * A few kilobytes of deflate can unpack to gigabytes; the lane must not freeze on such a file.
 * The caps leave room for a workbook of 100,000 product rows.
 */
export const unpackLimits = { entryBytes: 200_000_000, totalBytes: 300_000_000 };

export const unpackTooLarge = (limit: number) =>
  `The file unpacks to more than ${Math.round(limit / 1_000_000)} MB; it is too large to import.`;

/** Raw deflate through DecompressionStream, given up as soon as the output passes `limit` bytes. */
export async function inflateRaw(
  bytes: Uint8Array,
  limit = unpackLimits.entryBytes,
  tooLarge = unpackTooLarge(limit),
): Promise<Uint8Array> {
  const stream = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new FileTooLarge(tooLarge);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

function findEndRecord(view: DataView): number {
  const last = view.byteLength - END_RECORD_SIZE;
  for (let at = last; at >= Math.max(0, view.byteLength - END_SEARCH_SPAN); at--) {
    if (view.getUint32(at, true) === END_RECORD) return at;
  }
  throw new Error("not_xlsx");
}

/** The wanted entries by name. A read past the end of the bytes rejects with the RangeError. */
export async function readZipEntries(bytes: Uint8Array, wanted: (name: string) => boolean): Promise<Map<string, Uint8Array>> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = findEndRecord(view);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const names = new TextDecoder();
  const entries = new Map<string, Uint8Array>();
  let unpacked = 0;
  for (let i = 0; i < count; i++) {
    if (view.getUint32(at, true) !== CENTRAL_HEADER) throw new Error("not_xlsx");
    const method = view.getUint16(at + 10, true);
    const compressedSize = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const localOffset = view.getUint32(at + 42, true);
    const name = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extraLength + commentLength;
    if (!wanted(name)) continue;
    const start = localOffset + 30 + view.getUint16(localOffset + 26, true) + view.getUint16(localOffset + 28, true);
    if (start + compressedSize > bytes.byteLength) throw new RangeError(`ZIP entry ${name} runs past the end of the file`);
    const data = bytes.subarray(start, start + compressedSize);
    let content: Uint8Array;
    if (method === 0) content = data;
    else if (method === 8) {
      const room = unpackLimits.totalBytes - unpacked;
      content =
        room < unpackLimits.entryBytes
          ? await inflateRaw(data, room, unpackTooLarge(unpackLimits.totalBytes))
          : await inflateRaw(data);
    } else throw new Error("unsupported_zip");
    unpacked += content.length;
    if (unpacked > unpackLimits.totalBytes) throw new FileTooLarge(unpackTooLarge(unpackLimits.totalBytes));
    entries.set(name, content);
  }
  return entries;
}
