#include "web_engine.h"

#include <cstdlib>

namespace pos::platform {

void tune_web_engine() {
  // What the engine's top tier compiles stays in the process, and it was still compiling after
  // 6,000 sales: the cashier page's process grew about 3 KiB a sale after full collections with it,
  // and under 1 KiB without, while sales and start-up took as long. The lane's scripts are forms and
  // lists, which the lower tiers run as fast.
  setenv("JSC_useFTLJIT", "false", 0);
}

}  // namespace pos::platform
