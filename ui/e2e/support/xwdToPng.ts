import { crc32, deflateSync } from "node:zlib";

function layout(xwd: Buffer) {
  const field = (i: number) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [field(0), field(4), field(5), field(7), field(11), field(12), field(19)];
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd with ${bitsPerPixel} bits per pixel`);
  const data = headerSize + ncolors * 12;
  const step = bitsPerPixel / 8;
  const pixel = (x: number, y: number) => {
    const at = data + y * bytesPerLine + x * step;
    return step === 4 ? (byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at)) : xwd.readUIntLE(at, 3);
  };
  return { width, height, pixel };
}

/** The colour at x, y as "#rrggbb". */
export function xwdColour(xwd: Buffer, x: number, y: number): string {
  return "#" + (layout(xwd).pixel(x, y) & 0xffffff).toString(16).padStart(6, "0");
}

/** A 24- or 32-bit TrueColor X window dump (xwd) as a PNG, so a window test can keep a picture. */
export function xwdToPng(xwd: Buffer): Buffer {
  const { width, height, pixel: at } = layout(xwd);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const pixel = at(x, y);
      const out = y * (width * 3 + 1) + 1 + x * 3;
      raw[out] = (pixel >> 16) & 0xff;
      raw[out + 1] = (pixel >> 8) & 0xff;
      raw[out + 2] = pixel & 0xff;
    }
  }
  const chunk = (type: string, body: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
