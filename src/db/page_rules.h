#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace pos::db {

// Beyond this a text or blob value fails where it is made, before it can take the memory.
inline constexpr int kMaxValueBytes = 64 << 20;

// What the pages' SQL may do on the lane connection, and for how long. The host's own
// statements (keying, pragmas, migrations, a batch's BEGIN and COMMIT) run outside a page
// command and are not checked.
class PageRules {
 public:
  using Clock = std::chrono::steady_clock;

  // Installs the authorizer, the time check and the engine's defensive settings; run once the
  // connection is keyed and migrated.
  std::optional<std::string> install(sqlite3* db);

  // Starts one page command whose statements may run for `limit` in all; each of them runs
  // between enter and leave, the host's own statements of the command outside.
  void start(Clock::duration limit);
  void enter() { active_ = true; }
  void leave() { active_ = false; }

  // The text that explains a failed compile or step of a page statement: why it was refused or
  // stopped, else the engine's own text.
  std::string explain(std::string engine_text) const;

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* db, const char* trigger);
  static int progress(void* self);
  std::optional<std::string> refusal(int action, const char* a, const char* b, const char* db) const;

  bool active_ = false;
  Clock::time_point deadline_{};
  Clock::duration limit_{};
  bool timed_out_ = false;
  std::string refused_;
};

// The text after a statement's end is only blanks, comments and semicolons.
bool only_blanks_and_comments(std::string_view rest);

// The refusal of a statement the authorizer never sees: VACUUM rewrites the whole file, or with
// INTO copies it to any path.
std::optional<std::string> refused_statement(std::string_view sql);

}  // namespace pos::db
