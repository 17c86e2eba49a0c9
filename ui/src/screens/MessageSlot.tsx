import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

/**
 * Where an editor says what became of the last press, above or beside its buttons; `children` is
 * the message, or nothing. It holds the room of one message line while it has none, and the room
 * of the tallest message it has held since: a message that goes, or a shorter one that comes,
 * moves no button, so a click aimed at one as a key takes the message away still lands on it.
 */
export function MessageSlot({ children }: { children: ReactNode }) {
  const slot = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState(0);
  useLayoutEffect(() => {
    const height = slot.current?.offsetHeight ?? 0;
    if (height > room) setRoom(height);
  });
  return (
    <div ref={slot} className="msg-slot" style={{ minHeight: room }}>
      {children || (
        <div className="msg-room" aria-hidden="true">
          {"\u00a0"}
        </div>
      )}
    </div>
  );
}
