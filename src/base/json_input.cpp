#include "json_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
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

// Builds the value as the library's own parser does, but moves each text out of the parser
// rather than copying it: a body that is one long text is then not held twice over.
class ValueBuilder {
 public:
  explicit ValueBuilder(json& root) : root_(root) {}

  template <class Value>
  void add(Value&& value) {
    place(std::forward<Value>(value));
  }
  void open(json::value_t type) { open_.push_back(place(type)); }
  void key(std::string& name) { slot_ = &open_.back()->get_ref<json::object_t&>()[std::move(name)]; }
  void close() { open_.pop_back(); }

 private:
  template <class Value>
  json* place(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& items = open_.back()->get_ref<json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *slot_ = json(std::forward<Value>(value));
    return slot_;
  }

  json& root_;
  std::vector<json*> open_;  // the arrays and objects being filled, innermost last
  json* slot_ = nullptr;     // the member the last key named
};

// Builds the value and stops at the first repeated key.
class DuplicateKeyGuard {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // `whole_numbers_only_64_bits`: a whole number written beyond 64 bits is refused rather than
  // read as the nearest double, which would change it without a word.
  DuplicateKeyGuard(json& root, bool whole_numbers_only_64_bits) : value_(root), narrow_(whole_numbers_only_64_bits) {}

  bool null() { return added(nullptr); }
  bool boolean(bool v) { return added(v); }
  bool number_integer(number_integer_t v) { return added(v); }
  bool number_unsigned(number_unsigned_t v) { return added(v); }
  bool number_float(number_float_t v, const string_t& written) {
    if (narrow_ && written.find_first_of(".eE") == string_t::npos) {
      too_wide_ = written;
      return false;
    }
    return added(v);
  }
  bool string(string_t& v) { return added(std::move(v)); }
  bool binary(binary_t& v) { return added(std::move(v)); }
  bool start_object(std::size_t) {
    open_.emplace_back();
    keys_.emplace_back();
    value_.open(json::value_t::object);
    return true;
  }
  bool key(string_t& k) {
    if (!open_.back().add(k)) {
      duplicate_ = k;
      for (auto at = keys_.rbegin() + 1; at != keys_.rend(); ++at) duplicate_path_ = *at + "." + duplicate_path_;
      duplicate_path_ += k;
      return false;
    }
    keys_.back() = k;
    value_.key(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    keys_.pop_back();
    value_.close();
    return true;
  }
  bool start_array(std::size_t) {
    value_.open(json::value_t::array);
    return true;
  }
  bool end_array() {
    value_.close();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }
  const std::optional<std::string>& too_wide() const { return too_wide_; }
  // The keys leading to the duplicate, itself included, joined with dots.
  const std::string& duplicate_path() const { return duplicate_path_; }

 private:
  template <class Value>
  bool added(Value&& v) {
    value_.add(std::forward<Value>(v));
    return true;
  }

  ValueBuilder value_;
  std::vector<ObjectKeys> open_;
  // Per open object, the key whose value is being read.
  std::vector<std::string> keys_;
  std::optional<std::string> duplicate_;
  std::string duplicate_path_;
  bool narrow_;
  std::optional<std::string> too_wide_;
};

// Reads a body once, front to back, giving the pages it has passed back to the system: the
// values read from a large body take its place rather than add to it. Only whole pages inside
// the text are given back, never the allocator's own bytes around it, and the text is not read
// again.
class ReleasingReader {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReleasingReader(const char* at, char** released, const char* end) : at_(at), released_(released), end_(end) {}

  reference operator*() const { return *at_; }
  ReleasingReader& operator++() {
    if ((++at_ - *released_) >= static_cast<std::ptrdiff_t>(kStep)) release();
    return *this;
  }
  bool operator==(const ReleasingReader& other) const { return at_ == other.at_; }

  static constexpr size_t kStep = size_t{1} << 20;

 private:
  void release() {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t to = reinterpret_cast<uintptr_t>(at_) & ~(page - 1);
    const uintptr_t from = reinterpret_cast<uintptr_t>(*released_);
    if (to > from && to <= reinterpret_cast<uintptr_t>(end_))
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    *released_ = reinterpret_cast<char*>(to);
  }

  const char* at_;
  char** released_;  // the first byte not yet given back, on a page boundary
  const char* end_;
};

std::variant<json, std::string> parse_guarded(const auto& parse) {
  json value;
  DuplicateKeyGuard guard(value, true);
  try {
    if (parse(guard)) return value;
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
  if (guard.duplicate()) return "the key \"" + *guard.duplicate() + "\" appears twice in one object";
  if (guard.too_wide())
    return *guard.too_wide() + " is a whole number beyond what the lane holds (from -9223372036854775808 to "
                               "18446744073709551615)";
  return std::string("the JSON could not be read");
}

std::string too_deep() { return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"; }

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
  if (nested_too_deep(text)) return too_deep();
  return parse_guarded([&](DuplicateKeyGuard& guard) { return json::sax_parse(text, &guard); });
}

std::variant<json, std::string> parse_command_body(std::string body) {
  // A page given back is faulted in afresh when the allocator hands it out again, for the next
  // body: on a virtual machine that costs more than the parse itself. Below this size a body is
  // read in place and its pages kept until its values are built, as a batch of the import's
  // (a megabyte and a half, dozens to an import) is.
  if (body.size() < kReleasedBodyBytes) return parse_command_json(body);
  if (nested_too_deep(body)) return too_deep();
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // From the first whole page of the text on.
  char* released = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(body.data()) + page - 1) & ~(page - 1));
  const char* end = body.data() + body.size();
  return parse_guarded([&](DuplicateKeyGuard& guard) {
    return json::sax_parse(ReleasingReader(body.data(), &released, end), ReleasingReader(end, &released, end), &guard);
  });
}

std::optional<std::string> key_named_twice(std::string_view text) {
  if (nested_too_deep(text)) return std::nullopt;
  json value;
  DuplicateKeyGuard guard(value, false);
  try {
    if (json::sax_parse(text, &guard) || !guard.duplicate()) return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return guard.duplicate_path();
}

}  // namespace pos
