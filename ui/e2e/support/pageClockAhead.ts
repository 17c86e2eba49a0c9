/**
 * Sets the page's own clock `ahead` milliseconds apart from the input's stamps, as a display
 * server's clock may stand apart from the page's: performance.now() and the stamps of the events
 * the page makes itself move, those of the keyboard and the pointer stay. Self-contained, so a
 * browser can run it as an init script.
 */
export function setPageClockAhead(ahead: number): void {
  const now = performance.now.bind(performance);
  performance.now = () => now() + ahead;
  const stamp = Object.getOwnPropertyDescriptor(Event.prototype, "timeStamp")!;
  Object.defineProperty(Event.prototype, "timeStamp", {
    get(this: Event) {
      const at = stamp.get!.call(this) as number;
      return this.isTrusted ? at : at + ahead;
    },
  });
}
