/** Real-time status requests; the printer answers each with one byte. */
export const REQ_PRINTER_STATUS = Uint8Array.of(0x10, 0x04, 0x01);
export const REQ_OFFLINE_CAUSE = Uint8Array.of(0x10, 0x04, 0x02);
export const REQ_PAPER_STATUS = Uint8Array.of(0x10, 0x04, 0x04);

export interface PrinterStatus {
  online: boolean;
  drawerSensorHigh: boolean;
  coverOpen: boolean;
  error: boolean;
  paperNearEnd: boolean;
  paperOut: boolean;
}

/** Every real-time status answer has bits 0 and 7 clear and bits 1 and 4 set. */
export function isStatusByte(b: number): boolean {
  return (b & 0x93) === 0x12;
}

export function decodePrinterStatus(s1: number, s2: number, s4: number): PrinterStatus {
  return {
    online: (s1 & 0x08) === 0,
    drawerSensorHigh: (s1 & 0x04) !== 0,
    coverOpen: (s2 & 0x04) !== 0,
    error: (s2 & 0x40) !== 0,
    paperNearEnd: (s4 & 0x0c) !== 0,
    paperOut: (s4 & 0x60) !== 0,
  };
}
