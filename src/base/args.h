#pragma once
#include <string>
#include <string_view>

#include "command.h"

namespace pos {

// Decodes a command's arguments one key at a time, failing with the page-facing texts.
class Args {
 public:
  Args(const json& args, std::string_view command) : args_(args), command_(command) {}

  // Refers into the arguments, which outlive the decoder.
  const std::string& text(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  uint32_t u32(std::string_view key) const;
  uint16_t u16(std::string_view key) const;
  const json& array(std::string_view key) const;
  const json& any(std::string_view key) const;

  [[noreturn]] void fail(std::string_view key, std::string_view why) const;

 private:
  const json& required(std::string_view key) const;
  int64_t whole(std::string_view key, int64_t lo, uint64_t hi, std::string_view type) const;
  const json& args_;
  std::string command_;
};

// How a JSON value is described in a type mismatch ("a string", "integer `5`", ...).
std::string describe_json(const json& value);

}  // namespace pos
