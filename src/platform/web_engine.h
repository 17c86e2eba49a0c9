#pragma once

namespace pos::platform {

// Settings of the script engine in the lane's web processes, which read them from the environment
// they inherit from the host; called in main before any thread starts. A setting already in
// the environment is left as it stands.
void tune_web_engine();

}  // namespace pos::platform
