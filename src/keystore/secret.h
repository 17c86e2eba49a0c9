#pragma once
#include <string>
#include <string_view>

namespace pos::keystore {

// Key material: wiped from memory when it goes away, never copied by accident.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  std::string_view view() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  void wipe();
  std::string bytes_;
};

}  // namespace pos::keystore
