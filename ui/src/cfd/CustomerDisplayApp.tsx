import { useEffect, useState, type ReactNode } from "react";
import type { CfdChannel } from "./cfdChannel";
import { laneClosedState } from "./cfdMessages";
import type { CfdState, CustomerAction } from "./cfdState";
import { CfdSubscriber } from "./cfdSubscriber";
import { CardPromptScreen, LaneClosedScreen, ThanksScreen, WeighingScreen, WelcomeScreen } from "./centredScreens";
import type { Offer } from "./offers";
import { SaleScreen } from "./SaleScreen";

export interface CustomerDisplayProps {
  channel: CfdChannel;
  storeName: string;
  offers: Offer[];
}

/** The customer's screen: whatever the lane last published, drawn at 1024 x 600. */
export function CustomerDisplayApp({ channel, storeName, offers }: CustomerDisplayProps) {
  const [state, setState] = useState<CfdState | null>(null);
  const [subscriber, setSubscriber] = useState<CfdSubscriber | null>(null);
  useEffect(() => {
    const s = new CfdSubscriber(channel, 6000, laneClosedState);
    const stop = s.onState(setState);
    setSubscriber(s);
    return () => {
      stop();
      s.dispose();
    };
  }, [channel]);
  const send = (action: CustomerAction) => subscriber?.sendAction(action);
  const { body, footer } = screenFor(state, offers, send);
  return (
    <div className="cfd" data-mode={state?.mode ?? "idle"}>
      <header className="cfd-header">
        <span className="cfd-store">{storeName}</span>
        <span className="cfd-greeting">Akwaaba · Welcome</span>
      </header>
      <main className="cfd-body">{body}</main>
      <footer className="cfd-footer">
        <span>{footer}</span>
      </footer>
    </div>
  );
}

function screenFor(
  state: CfdState | null,
  offers: Offer[],
  send: (action: CustomerAction) => void,
): { body: ReactNode; footer: ReactNode } {
  switch (state?.mode ?? "idle") {
    case "idle":
      return {
        body: <WelcomeScreen offers={offers} />,
        footer: (
          <>
            Pay with cash, card or Mobile Money · <span className="cfd-maker">Varnetica POS</span>
          </>
        ),
      };
    case "lane_closed":
      return { body: <LaneClosedScreen />, footer: "Sorry for the wait" };
    case "thanks":
      return { body: <ThanksScreen changeText={state!.changeText} onChoice={send} />, footer: "Medaase! See you again soon" };
    case "card_prompt":
      return { body: <CardPromptScreen dueText={state!.dueText} prompt={state!.cardPrompt} />, footer: "Mobile Money · Card · Cash" };
    case "weighing":
      return {
        body: <WeighingScreen weightText={state!.liveWeightText} />,
        footer: "Price is calculated from the certified scale weight",
      };
    default: {
      const last = state!.lines.at(-1);
      return {
        body: <SaleScreen state={state!} />,
        footer: last ? `Just added: ${last.description}` : "Prices include VAT, NHIL and GETFund",
      };
    }
  }
}
