import { Brand } from "../screens/Brand";

export function StartingScreen() {
  return (
    <div className="boot-error">
      <Brand sub="Starting the till…" />
    </div>
  );
}

export function BootFailureScreen({ message, logFile }: { message: string; logFile: string }) {
  return (
    <div className="boot-error">
      <Brand sub="Something went wrong" />
      <h1>The till could not start</h1>
      <p>{message}</p>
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
