import { devHttpBridge } from "../../src/host/devHttp";
import type { HalBridge } from "../../src/host/halBridge";

export interface SentCommand {
  command: string;
  args: Record<string, unknown>;
}

/** The development server's bridge, keeping every command as it was sent so tests can read the wire. */
export function recordingBridge(token: string, base: string): Pick<HalBridge, "invoke"> & { sent: SentCommand[] } {
  const inner = devHttpBridge(token, base);
  const sent: SentCommand[] = [];
  return {
    sent,
    invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      sent.push({ command, args: structuredClone(args) });
      return inner.invoke<T>(command, args);
    },
  };
}

/** The SQL texts of the batches sent, one list per db_batch command. */
export function batchSql(sent: SentCommand[]): string[][] {
  return sent
    .filter((c) => c.command === "db_batch")
    .map((c) => (c.args.statements as { sql: string }[]).map((s) => s.sql));
}
