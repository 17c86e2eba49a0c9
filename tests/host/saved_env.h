#pragma once
#include <stdlib.h>

#include <optional>
#include <string>

// Keeps an environment variable's value and puts it back when the scope ends, so a test that
// points TMPDIR or a data folder elsewhere leaves the next test in the same process as it found it.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    if (value_)
      ::setenv(name_, value_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};
