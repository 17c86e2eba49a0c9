import type { LogoRaster } from "../logoTypes";

/** Standard base64 of bytes, through the web view's own encoder. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/**
 * RGBA pixels to 1-bit printer dots by Floyd–Steinberg error diffusion, left to right, top to
 * bottom; alpha is ignored (the canvas was filled white first). `width` must be a multiple of 8.
 */
export function ditherToRaster(rgba: Uint8ClampedArray, width: number, height: number): LogoRaster {
  const grey = new Float32Array(width * height);
  for (let i = 0; i < grey.length; i++) grey[i] = 0.299 * rgba[4 * i]! + 0.587 * rgba[4 * i + 1]! + 0.114 * rgba[4 * i + 2]!;
  const rowBytes = width / 8;
  const bytes = new Uint8Array(rowBytes * height);
  const spread = (x: number, y: number, amount: number) => {
    if (x >= 0 && x < width && y < height) grey[y * width + x] = grey[y * width + x]! + amount;
  };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = grey[y * width + x]!;
      const black = v < 128;
      const e = black ? v : v - 255;
      if (black) bytes[y * rowBytes + (x >> 3)]! |= 0x80 >> (x & 7);
      spread(x + 1, y, (e * 7) / 16);
      spread(x - 1, y + 1, (e * 3) / 16);
      spread(x, y + 1, (e * 5) / 16);
      spread(x + 1, y + 1, (e * 1) / 16);
    }
  }
  return { width, height, base64: bytesToBase64(bytes) };
}

/** The raster's dots as opaque black and white RGBA pixels, as the printer will print them. */
export function rasterToRgba(raster: LogoRaster, bytes: Uint8Array): Uint8ClampedArray {
  const { width, height } = raster;
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const black = (bytes[y * (width / 8) + (x >> 3)]! & (0x80 >> (x & 7))) !== 0;
      rgba.set(black ? [0, 0, 0, 255] : [255, 255, 255, 255], 4 * (y * width + x));
    }
  }
  return rgba;
}
