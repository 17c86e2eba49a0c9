import { describe, expect, test } from "vitest";
import { base64ToBytes } from "../storeProfile";
import { ditherToRaster, rasterToRgba } from "./logoRaster";

const uniform = (width: number, height: number, grey: number) => new Uint8ClampedArray(width * height * 4).fill(grey);

describe("dithering", () => {
  test.each([
    ["white gives no dots", 255, 0x00],
    ["black gives every dot", 0, 0xff],
  ])("%s", (_, grey, byte) => {
    const raster = ditherToRaster(uniform(16, 3, grey), 16, 3);
    expect(raster).toMatchObject({ width: 16, height: 3 });
    expect([...base64ToBytes(raster.base64)]).toEqual(new Array(6).fill(byte));
  });

  test("a uniform mid-grey gives a regular pattern of about half the dots", () => {
    const bytes = base64ToBytes(ditherToRaster(uniform(64, 64, 128), 64, 64).base64);
    const black = [...bytes].reduce((n, b) => n + b.toString(2).replace(/0/g, "").length, 0);
    expect(black / (64 * 64)).toBeCloseTo(0.5, 1);
    expect(bytes[0]).toBe(0b01010101);
  });

  test("the preview is black exactly where a bit is set, leftmost dot in the top bit", () => {
    const raster = { width: 8, height: 2, base64: btoa(String.fromCharCode(0b10000001, 0b01000000)) };
    const rgba = rasterToRgba(raster, base64ToBytes(raster.base64));
    const dots = Array.from({ length: 16 }, (_, i) => (rgba[4 * i] === 0 ? 1 : 0)).join("");
    expect(dots).toBe("1000000101000000");
    expect(new Set(Array.from({ length: 16 }, (_, i) => rgba[4 * i + 3]))).toEqual(new Set([255]));
  });
});
