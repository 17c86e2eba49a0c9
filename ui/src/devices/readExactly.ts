import { TransportTimeoutError, type Transport } from "./transport";

/**
 * The next `n` bytes the transport delivers after the call. The timer runs from the call, so
 * arm the read first and then write the request. The end of the link does not end the read.
 */
export function readExactly(transport: Transport, n: number, ms: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const result = new Uint8Array(n);
    let count = 0;
    const timer = setTimeout(() => {
      unsubscribe();
      reject(new TransportTimeoutError(`read ${n}B on ${transport.id}`, ms));
    }, ms);
    const unsubscribe = transport.onData((chunk) => {
      for (const b of chunk) {
        if (count >= n) break;
        result[count++] = b;
      }
      if (count === n) {
        clearTimeout(timer);
        unsubscribe();
        resolve(result);
      }
    });
  });
}
