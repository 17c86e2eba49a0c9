#pragma once
#include <cstdint>
#include <mutex>
#include <set>

namespace pos::platform {

// The pages loaded from the development server, each alive while its page stream lasts. An id
// is never reused, so a link opened for a page that has gone can always be told apart.
class DevPages {
 public:
  uint64_t open();
  bool alive(uint64_t page);
  void end(uint64_t page);

 private:
  std::mutex lock_;
  uint64_t last_ = 0;
  std::set<uint64_t> alive_;
};

}  // namespace pos::platform
