/** The store logo as 1-bit printer dots: rows from the top, 8 dots per byte, MSB leftmost, 1 = black. */
export interface LogoRaster {
  /** Dots, a multiple of 8. */
  width: number;
  /** Dots. */
  height: number;
  /** Standard base64 (with padding) of width / 8 × height bytes. */
  base64: string;
}

/** What the logo preparer makes and the store profile keeps. */
export interface LogoImage {
  /** A small PNG for screens and A4 documents, as a "data:image/png;base64," URL. */
  png: string;
  raster: LogoRaster;
}
