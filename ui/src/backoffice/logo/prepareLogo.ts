import { base64ToBytes } from "../storeProfile";
import { ditherToRaster, rasterToRgba } from "./logoRaster";
import type { LogoImage, LogoRaster } from "../logoTypes";

const MAX_FILE_BYTES = 5_000_000;
const PNG_BOX = { width: 600, height: 300 };
const RASTER_BOX = { width: 384, height: 160 };
const UNREADABLE = "This file is not an image the till can read. Use PNG or JPG.";

/** The picked file decoded into an image. */
export function loadImageFile(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error(UNREADABLE));
    reader.onload = () => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(UNREADABLE));
      image.src = String(reader.result);
    };
    reader.readAsDataURL(file);
  });
}

/** The image scaled down (never up) into the box on white, centred when padded to whole bytes of dots. */
export function fitImageToCanvas(image: HTMLImageElement, maxWidth: number, maxHeight: number, padTo8 = false): HTMLCanvasElement {
  const s = Math.min(1, maxWidth / image.naturalWidth, maxHeight / image.naturalHeight);
  const drawnWidth = Math.max(1, Math.round(image.naturalWidth * s));
  const height = Math.max(1, Math.round(image.naturalHeight * s));
  const width = padTo8 ? Math.max(8, Math.ceil(drawnWidth / 8) * 8) : drawnWidth;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d")!;
  g.fillStyle = "#fff";
  g.fillRect(0, 0, width, height);
  g.drawImage(image, Math.floor((width - drawnWidth) / 2), 0, drawnWidth, height);
  return canvas;
}

/** The store logo in its two kept forms: a small PNG for screens and documents, dithered dots for the printer. */
export async function prepareLogo(file: Blob, width = RASTER_BOX.width): Promise<LogoImage> {
  if (file.type !== "image/png" && file.type !== "image/jpeg") throw new Error("Use a PNG or JPG file.");
  if (file.size > MAX_FILE_BYTES) throw new Error("The image is larger than 5 MB. Use a smaller file.");
  const image = await loadImageFile(file);
  const png = fitImageToCanvas(image, PNG_BOX.width, PNG_BOX.height).toDataURL("image/png");
  const canvas = fitImageToCanvas(image, Math.min(width, RASTER_BOX.width), RASTER_BOX.height, true);
  const pixels = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
  return { png, raster: ditherToRaster(pixels, canvas.width, canvas.height) };
}

/** The raster drawn back as a PNG data URL, so the manager sees exactly what the printer will print. */
export function rasterPreviewPng(raster: LogoRaster): string {
  const canvas = document.createElement("canvas");
  canvas.width = raster.width;
  canvas.height = raster.height;
  const g = canvas.getContext("2d")!;
  const image = g.createImageData(raster.width, raster.height);
  image.data.set(rasterToRgba(raster, base64ToBytes(raster.base64)));
  g.putImageData(image, 0, 0);
  return canvas.toDataURL("image/png");
}
