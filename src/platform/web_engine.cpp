#include "web_engine.h"

#include <cstdlib>

namespace pos::platform {

void tune_web_engine() {
  // The engine's top tier keeps what it compiles, and over a lane's weeks it kept compiling: the
  // cashier page's process grew about 3 KiB a sale after full collections with it, and 0.6
  // without, while sales took the same time. The lane's scripts are forms and lists, which the
  // tiers below it run as fast.
  setenv("JSC_useFTLJIT", "false", 0);
}

}  // namespace pos::platform
