#pragma once

namespace pos::platform {

// Injected at document start into the app scheme's main frame: the page's only way to the host.
// Answers arrive as JSON text {ok, result, error}; errors reject with the plain host text.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__POS_IPC__) return;
  const handler = window.webkit.messageHandlers.pos;
  const channels = new Map();
  let nextChannel = 1;
  const ipc = {
    invoke(command, args) {
      return handler.postMessage(JSON.stringify({ command, args: args ?? {} })).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.result;
        throw answer.error;
      });
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { __posChannel: id };
    },
    deliver(id, event) {
      const listener = channels.get(id);
      if (event && event.kind === "closed") channels.delete(id);
      if (listener) listener(event);
    },
  };
  Object.defineProperty(window, "__POS_IPC__", { value: Object.freeze(ipc) });
})();)JS";

}  // namespace pos::platform
