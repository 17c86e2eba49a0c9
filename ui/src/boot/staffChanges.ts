// A save to the staff records on one page of the lane (a rename, a new badge) must reach every page
// of it at once: each reads what it shows of them again. The pages of one browser hear each other
// on the browser's own channel, as the customer display hears the lane.
const CHANNEL = "pos-staff";

export interface StaffChanges {
  /** After a save on this page: every other page is told, and this page's `readAgain` is awaited. */
  saved(): Promise<void>;
  close(): void;
}

/** `readAgain` runs on every save to the staff records, this page's and another page's. */
export function staffChanges(readAgain: () => Promise<void>): StaffChanges {
  const channel = new BroadcastChannel(CHANNEL);
  // What a message holds is not read: any message only makes the page read the database again.
  channel.onmessage = () => void readAgain();
  return {
    async saved() {
      channel.postMessage("saved");
      await readAgain();
    },
    close: () => channel.close(),
  };
}
