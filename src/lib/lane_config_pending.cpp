// Placeholder until the lane configuration commands land.
#include "lane_config.h"

namespace pos {

ordered_json lane_config(const json&, AppState&) {
  throw CommandError("the lane configuration is not part of this build yet");
}
ordered_json lane_config_save(const json&, AppState&) {
  throw CommandError("the lane configuration is not part of this build yet");
}

}  // namespace pos
