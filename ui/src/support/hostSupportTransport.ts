import type { HalBridge } from "../host/halBridge";
import type { PostAnswer, PostJson } from "./controlCentreTypes";

/**
 * The page may not reach the network itself: the host posts for it, and only to the support
 * address in the lane configuration.
 */
export function hostPostJson(host: Pick<HalBridge, "invoke">): PostJson {
  return (url, body) => host.invoke<PostAnswer>("support_post", { url, body });
}
