#include "json_input.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace pos {
namespace {

// The keys met so far in one open object: a short list while it is small, hashed once it grows,
// so an object of many keys costs no more than its length.
class ObjectKeys {
 public:
  // False when the key was there already.
  bool add(const std::string& key) {
    if (hashed_) return hashed_->insert(key).second;
    for (const auto& k : list_)
      if (k == key) return false;
    list_.push_back(key);
    if (list_.size() > kShortList) hashed_ = std::make_unique<std::unordered_set<std::string>>(list_.begin(), list_.end());
    return true;
  }

 private:
  static constexpr size_t kShortList = 16;
  std::vector<std::string> list_;
  std::unique_ptr<std::unordered_set<std::string>> hashed_;
};

// Builds the value as the library's own parser does, and stops at the first repeated key.
class DuplicateKeyGuard {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit DuplicateKeyGuard(json& root) : dom_(root, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    open_.emplace_back();
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (!open_.back().add(k)) {
      duplicate_ = k;
      for (auto at = keys_.rbegin() + 1; at != keys_.rend(); ++at) duplicate_path_ = *at + "." + duplicate_path_;
      duplicate_path_ += k;
      return false;
    }
    keys_.back() = k;
    return dom_.key(k);
  }
  bool end_object() {
    open_.pop_back();
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }
  // The keys leading to the duplicate, itself included, joined with dots.
  const std::string& duplicate_path() const { return duplicate_path_; }

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<ObjectKeys> open_;
  // Per open object, the key whose value is being read.
  std::vector<std::string> keys_;
  std::optional<std::string> duplicate_;
  std::string duplicate_path_;
};

}  // namespace

bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::variant<json, std::string> parse_command_json(std::string_view text) {
  if (nested_too_deep(text)) return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  json value;
  DuplicateKeyGuard guard(value);
  try {
    if (json::sax_parse(text, &guard)) return value;
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
  if (guard.duplicate()) return "the key \"" + *guard.duplicate() + "\" appears twice in one object";
  return std::string("the JSON could not be read");
}

std::optional<std::string> key_named_twice(std::string_view text) {
  if (nested_too_deep(text)) return std::nullopt;
  json value;
  DuplicateKeyGuard guard(value);
  try {
    if (json::sax_parse(text, &guard) || !guard.duplicate()) return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return guard.duplicate_path();
}

}  // namespace pos
