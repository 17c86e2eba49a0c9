#include "dev_pages.h"

namespace pos::platform {

uint64_t DevPages::open() {
  std::lock_guard g(lock_);
  alive_.insert(++last_);
  return last_;
}

bool DevPages::alive(uint64_t page) {
  std::lock_guard g(lock_);
  return alive_.contains(page);
}

void DevPages::end(uint64_t page) {
  std::lock_guard g(lock_);
  alive_.erase(page);
}

}  // namespace pos::platform
