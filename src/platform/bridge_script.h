#pragma once

namespace pos::platform {

// Injected at document start into the app scheme's main frame: the page's only way to the host.
// Answers arrive as JSON text {ok, result, error}; errors reject with the plain host text.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__POS_IPC__) return;
  const handler = window.webkit.messageHandlers.pos;
  const channels = new Map();
  let changeHearer = null;
  const ipc = {
    invoke(command, args) {
      return handler.postMessage(JSON.stringify({ command, args: args ?? {} })).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.result;
        throw answer.error;
      });
    },
    // Random ids: a device opened by an earlier load of this view may still send, and its
    // events must not reach a channel of the reloaded page.
    channel(onMessage) {
      let id;
      do id = crypto.getRandomValues(new Uint32Array(1))[0];
      while (id === 0 || channels.has(id));
      channels.set(id, onMessage);
      return { __posChannel: id };
    },
    deliver(id, event) {
      const listener = channels.get(id);
      if (event && event.kind === "closed") channels.delete(id);
      if (listener) listener(event);
    },
    // The host's word that the lane's counters of change moved, for the page's one listener.
    changed(counters) {
      if (changeHearer) changeHearer(counters);
    },
    onLaneChange(listener) {
      changeHearer = listener;
    },
  };
  Object.defineProperty(window, "__POS_IPC__", { value: Object.freeze(ipc) });
  // The host hands the page an input of one kind only once the page has taken every input of the
  // other kind handed before it (src/platform/input_order.cpp): the page says so of each key and
  // mouse button as it takes it, ahead of every handler of its own.
  const input = window.webkit.messageHandlers.posInput;
  const took = (kind) => (e) => {
    if (e.isTrusted && (kind === 0 || e.pointerType === "mouse")) input.postMessage(kind);
  };
  for (const type of ["keydown", "keyup"]) window.addEventListener(type, took(0), true);
  for (const type of ["pointerdown", "pointerup"]) window.addEventListener(type, took(1), true);
})();)JS";

}  // namespace pos::platform
