import { useEffect, useState } from "react";
import { Brand } from "../screens/Brand";

/** How often a failure that can be put right while it shows looks again: about as soon as someone saves a file. */
const LOOK_AGAIN_MS = 2000;

export function StartingScreen() {
  return (
    <div className="boot-error">
      <Brand sub="Starting the till…" />
    </div>
  );
}

/**
 * The message, as `lookAgain` finds it again and again while the screen shows, one look at a time:
 * someone editing the file it is about sees each save without pressing anything.
 */
function useLookedAgain(message: string, lookAgain: (() => Promise<string>) | undefined): string {
  const [now, setNow] = useState(message);
  useEffect(() => {
    setNow(message);
    if (!lookAgain) return undefined;
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const next = () => {
      timer = setTimeout(async () => {
        // A look that fails keeps what shows; the next one may find the file.
        const found = await lookAgain().catch(() => null);
        if (gone) return;
        if (found !== null) setNow(found);
        next();
      }, LOOK_AGAIN_MS);
    };
    next();
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [message, lookAgain]);
  return now;
}

export function BootFailureScreen({ message, logFile, lookAgain }: { message: string; logFile: string; lookAgain?: (() => Promise<string>) | undefined }) {
  const shown = useLookedAgain(message, lookAgain);
  return (
    <div className="boot-error">
      <Brand sub="Something went wrong" />
      <h1>The till could not start</h1>
      <p>{shown}</p>
      {logFile && (
        <p className="log-hint">
          Details are in the log file:
          <br />
          <code>{logFile}</code>
        </p>
      )}
      <button type="button" onClick={() => window.location.reload()}>
        Try again
      </button>
    </div>
  );
}
