/*
 * Both registered values sit behind one mutex. A register call keeps the first value, and each
 * getter returns a shared_ptr copy, which is null until registered.
 */
#include "app_state.h"

namespace pos {

void AppState::register_db(std::shared_ptr<db::DbState> db) {
  std::lock_guard g(lock_);
  if (!db_) db_ = std::move(db);
}

void AppState::register_startup(std::shared_ptr<StartupState> startup) {
  std::lock_guard g(lock_);
  if (!startup_) startup_ = std::move(startup);
}

std::shared_ptr<db::DbState> AppState::db() const {
  std::lock_guard g(lock_);
  return db_;
}

std::shared_ptr<StartupState> AppState::startup() const {
  std::lock_guard g(lock_);
  return startup_;
}

}  // namespace pos
