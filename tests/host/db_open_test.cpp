/*
 * Tests that opening a lane's data folder creates, unlocks, upgrades, repairs or refuses lane.db,
 * checking the exact message shown and that the files are left as found. OpenLaneDb builds on
 * dbtest::LaneFolder (root, data, open_state, open_error, log). It adds the paths of lane.db, the
 * encrypted copy lane.enc.db and the plaintext lane.db.plain-old, and helpers that build an
 * encrypted or a version-1 plaintext database. Each test sets or unsets POS_DB_KEY before opening,
 * because with it no key file is made and without it db.key.dpapi must be present or created.
 * CrashRecovery lays the three files out as an interrupted upgrade would leave them and checks
 * that the next start finishes the work.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/connection.h"
#include "db/encryption_upgrade.h"
#include "db/schema_check.h"
#include "db_fixture.h"
#include "keystore/db_key.h"
#include "schema_helpers.h"

namespace {

using dbtest::query;
using dbtest::read_file;
using dbtest::write_file;
namespace fs = std::filesystem;

// Thirty-two bytes; EnvironmentKeyIsTheRawKeyOfItsBytes shows that the open uses these bytes as
// the raw key, not as a pass phrase.
constexpr const char* kRawKey = "0123456789abcdefghijklmnopqrstuv";

class OpenLaneDb : public dbtest::LaneFolder {
 public:
  // The three names the one-time encryption works with: the copy is built as lane.enc.db, and the
  // plaintext is moved to lane.db.plain-old while the copy takes lane.db's place.
  fs::path db() const { return data / "lane.db"; }
  fs::path enc() const { return data / "lane.enc.db"; }
  fs::path old() const { return data / "lane.db.plain-old"; }

  // A finished lane.db keyed with POS_DB_KEY = kRawKey, closed again.
  std::string encrypted_bytes() {
    // Built in a scratch folder so the data folder under test stays untouched; POS_DB_KEY stays
    // set afterwards, so the caller's next open also uses kRawKey.
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    setenv("POS_DB_KEY", kRawKey, 1);
    auto opened = pos::db::open_lane_database(scratch);
    EXPECT_TRUE(std::holds_alternative<pos::db::ConnectionPtr>(opened));
    // Assigning an empty string to the variant drops the connection, which closes the database so
    // read_file sees the finished file.
    opened = std::string();
    return read_file(scratch / "lane.db");
  }

  // A version-1 plaintext lane.db from an earlier release with a few rows.
  void write_plaintext_v1() {
    // plain_connection gives an unencrypted connection at lane.db, and create_version_1 lays down
    // the version-1 schema on it.
    auto conn = dbtest::plain_connection(db());
    dbtest::create_version_1(*conn);
    // query works on a DbState, so the connection is moved into one; when state goes out of scope
    // the connection closes and a plaintext file remains.
    pos::db::DbState state;
    state.conn = std::move(conn);
    // The role is inserted before the employee that names it through role_id.
    query(state, "INSERT INTO role (id, code, name, version) VALUES ('r-cashier', 'cashier', 'Cashier', 1)");
    query(state, "INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e1', '1', 'Ama', 'r-cashier', 1)");
    // This outbox row gets seq 1, which PlaintextDatabaseIsEncryptedOnceKeepingRowsAndVersion
    // reads back after the encryption.
    query(state, "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('audit', 'a', '{}', 'h', 1)");
  }

  std::string user_version(pos::db::DbState& state) { return dbtest::pragma(state, "PRAGMA user_version"); }
};

TEST_F(OpenLaneDb, NewFolderMakesKeyAndEncryptedSchema) {
  {
    auto state = open_state();
    ASSERT_TRUE(state->conn);
    // 15 is the version the migrations reach; a new folder starts at 0, as the log line below
    // shows.
    EXPECT_EQ(user_version(*state), "15");
    EXPECT_EQ(dbtest::pragma(*state, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(dbtest::pragma(*state, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(dbtest::pragma(*state, "PRAGMA synchronous"), "2");
  }
  // Without POS_DB_KEY the first open seals a new key into db.key.dpapi, and lane.db is encrypted
  // from its first write.
  EXPECT_TRUE(fs::exists(data / "db.key.dpapi"));
  EXPECT_FALSE(pos::db::is_plaintext_sqlite(db()));
  auto again = open_state();
  EXPECT_TRUE(again->conn);
  const auto log = this->log();
  EXPECT_NE(log.find("[INFO] database key created and sealed with AES-256-GCM under the machine secret "), std::string::npos);
  EXPECT_NE(log.find("[INFO] database schema 0 -> 15"), std::string::npos);
  // find and rfind agree only when the phrase occurs once, so the second open ran no migration.
  EXPECT_EQ(log.find("database schema"), log.rfind("database schema"));
  // A new database is made encrypted, so the one-time encryption of a plaintext file never runs.
  EXPECT_EQ(log.find("encrypt"), std::string::npos);
}

TEST_F(OpenLaneDb, EnvironmentKeyIsTheRawKeyOfItsBytes) {
  setenv("POS_DB_KEY", kRawKey, 1);
  {
    auto state = open_state();
    ASSERT_TRUE(state->conn);
    EXPECT_EQ(user_version(*state), "15");
  }
  // With the key from the environment no key file is sealed, and no temporary key file is left
  // behind.
  EXPECT_FALSE(fs::exists(data / "db.key.dpapi"));
  EXPECT_FALSE(fs::exists(data / "db.key.dpapi.tmp"));
  EXPECT_NE(log().find("database schema 0 -> 15"), std::string::npos);

  // Opens lane.db directly, bypassing the start-up path, and applies the given keying text; the
  // result says whether sqlite_master could be read, which only the right key allows.
  const auto unlocks = [&](std::string_view keying_text) {
    auto opened = pos::db::open_connection(db());
    auto& conn = *std::get<pos::db::ConnectionPtr>(opened);
    EXPECT_EQ(pos::db::apply_db_key(conn, keying_text), std::nullopt);
    return std::holds_alternative<int64_t>(pos::db::query_integer(conn, "SELECT COUNT(*) FROM sqlite_master"));
  };
  EXPECT_TRUE(unlocks(pos::keystore::db_key_literal(kRawKey).view()));
  // The same bytes given as plain text do not unlock, so the open did not treat POS_DB_KEY as a
  // pass phrase.
  EXPECT_FALSE(unlocks(kRawKey)) << "the bytes were taken as a pass phrase";
}

TEST_F(OpenLaneDb, PassPhraseWithQuotesOpensAgain) {
  // Text with both quote kinds must be keyed identically on every open, so the second open
  // succeeds; a changed text then fails with SQLite's reason in parentheses.
  setenv("POS_DB_KEY", "it's a \"phrase\"", 1);
  ASSERT_TRUE(open_state()->conn);
  EXPECT_TRUE(open_state()->conn);
  setenv("POS_DB_KEY", "it's a \"phrase\" too", 1);
  EXPECT_EQ(open_error(), "the database could not be unlocked with the key in POS_DB_KEY (file is not a database)");
}

TEST_F(OpenLaneDb, WrongKeyFailsAndChangesNoFile) {
  // encrypted_bytes also sets POS_DB_KEY to kRawKey, so the key set next is what makes this open
  // fail.
  write_file(db(), encrypted_bytes());
  setenv("POS_DB_KEY", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 1);
  const auto before = read_file(db());
  EXPECT_EQ(open_error(), "the database could not be unlocked with the key in POS_DB_KEY (file is not a database)");
  EXPECT_EQ(read_file(db()), before);
  std::vector<std::string> names;
  // Listing the folder proves the failed open made no key file, WAL or shared-memory file.
  for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"lane.db"});
}

TEST_F(OpenLaneDb, MissingKeyFileBesideEncryptedDbIsNamedAndNoKeyIsMade) {
  // With an encrypted lane.db and no key source, a new key could never read the file, so the open
  // refuses and makes none.
  write_file(db(), encrypted_bytes());
  unsetenv("POS_DB_KEY");
  const auto before = read_file(db());
  EXPECT_EQ(open_error(),
            "the database key file db.key.dpapi is missing beside lane.db, which cannot be opened without it: restore "
            "the key file, or set POS_DB_KEY");
  EXPECT_FALSE(fs::exists(data / "db.key.dpapi"));
  EXPECT_EQ(read_file(db()), before);
}

TEST_F(OpenLaneDb, AKeyFileThatLinksToNowhereIsNamedAsALink) {
  write_file(db(), encrypted_bytes());
  unsetenv("POS_DB_KEY");
  // The link's target under root/stick does not exist, so the message names the target and the
  // link is left in place.
  fs::create_symlink(root / "stick" / "db.key.dpapi", data / "db.key.dpapi");
  EXPECT_EQ(open_error(), "the database key file db.key.dpapi beside lane.db is a link to " +
                              (root / "stick" / "db.key.dpapi").string() +
                              ", which does not exist, and lane.db cannot be opened without it: restore the key file, or "
                              "set POS_DB_KEY");
  EXPECT_TRUE(fs::is_symlink(data / "db.key.dpapi"));
}

// The key file unseals, so the key is this computer's: what does not fit is lane.db, whether it
// belongs to another lane, its first page is damaged, or it is no database at all.
TEST_F(OpenLaneDb, ALaneDbTheUnsealedKeyCannotReadIsNamedNotTheComputersKey) {
  { ASSERT_TRUE(open_state()->conn); }
  // The first lane's database and sealed key are kept; both files are then removed so the next
  // open makes a second lane with a key of its own.
  const auto own = read_file(db());
  const auto sealed = read_file(data / "db.key.dpapi");
  fs::remove(db());
  fs::remove(data / "db.key.dpapi");
  { ASSERT_TRUE(open_state()->conn); }  // a second lane: its own key
  const auto other = read_file(db());
  // The first lane's key file goes back beside whichever lane.db each case writes.
  write_file(data / "db.key.dpapi", sealed);
  // Flips the eight bytes starting at offset at by XOR with 0x5a; damaged(0) changes bytes 0 to 7
  // and leaves the rest of the first lane's file as it was.
  const auto damaged = [&](size_t at) {
    auto bytes = own;
    for (size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    return bytes;
  };
  // One message for every case, since once the key file has unsealed the open cannot tell these
  // causes apart.
  const std::string expected =
      "lane.db in " + data.string() +
      " cannot be read with the key from db.key.dpapi, although that key file opened correctly on this computer: the "
      "first page of lane.db is damaged, lane.db is not a lane database, or the two files come from different lanes "
      "(file is not a database). Put back lane.db and db.key.dpapi together from the store's backup.";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another lane's lane.db", other},
      {"a damaged salt", damaged(0)},
      {"a damaged first page", damaged(1000)},
      {"a damaged authentication code", damaged(4096 - 40)},
      {"a file that is no database", std::string(8192, 'x')},
  };
  for (const auto& c : cases) {
    // WAL and shared-memory files from the previous case are removed so each case is judged on its
    // lane.db alone.
    fs::remove(data / "lane.db-wal");
    fs::remove(data / "lane.db-shm");
    write_file(db(), c.bytes);
    EXPECT_EQ(open_error(), expected) << c.what;
    // A lane.db that cannot be read is not rewritten.
    EXPECT_EQ(read_file(db()), c.bytes) << c.what;
  }
}

TEST_F(OpenLaneDb, ALaneDbCutShortIsDamagedNotUnwritable) {
  {
    auto state = open_state();
    ASSERT_TRUE(state->conn);
    // 200 payloads of 1000 bytes make the file longer than eight 4096-byte pages, so cutting it in
    // half truncates written pages.
    for (int i = 0; i < 200; ++i)
      query(*state, "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('audit', 'a', ?, 'h', 1)",
            pos::json::array({std::string(1000, 'p')}));
  }
  const auto whole = read_file(db());
  ASSERT_GT(whole.size(), 8 * 4096u);
  fs::resize_file(db(), whole.size() / 2);
  const auto error = open_error();
  // A truncated file must be reported as damaged, not as a folder the user cannot write.
  EXPECT_TRUE(error.starts_with("lane.db is damaged (") &&
              error.ends_with("): the lane cannot sell until lane.db is restored from a backup"))
      << error;
}

// The key file says a lane was here: a new database in lane.db's place would take money as a new
// demo lane. Nothing is made, and the lane's files stay as found.
TEST_F(OpenLaneDb, ALaneDbGoneOrEmptiedBesideItsKeyIsRefused) {
  // holds_a_lane is false in an empty folder and true once the first open has made the key file.
  EXPECT_FALSE(pos::db::holds_a_lane(data)) << "a first start";
  { ASSERT_TRUE(open_state()->conn); }
  EXPECT_TRUE(pos::db::holds_a_lane(data));
  const auto sealed = read_file(data / "db.key.dpapi");
  // The WAL and shared-memory files go too, so nothing of the database remains beside the key.
  fs::remove(db());
  fs::remove(data / "lane.db-wal");
  fs::remove(data / "lane.db-shm");
  // Builds the refusal text, where found is "missing from" or "empty in".
  const auto refusal = [&](const char* found) {
    return "lane.db, this lane's database, is " + std::string(found) + " " + data.string() +
           " although its key file db.key.dpapi is there, so the lane does not start. Put back lane.db from the store's "
           "backup. To start a new lane in its place instead, close the program and move the folder " +
           data.string() + " aside: the next start makes a new lane.";
  };
  EXPECT_EQ(open_error(), refusal("missing from"));
  EXPECT_FALSE(fs::exists(db()));
  // An empty lane.db beside a key file is refused, whereas ZeroLengthFileIsANewDatabase shows one
  // without a key file becomes a new database.
  write_file(db(), "");
  EXPECT_EQ(open_error(), refusal("empty in"));
  EXPECT_EQ(fs::file_size(db()), 0u);
  EXPECT_EQ(read_file(data / "db.key.dpapi"), sealed);
  setenv("POS_DB_KEY", kRawKey, 1);
  EXPECT_EQ(open_error(), refusal("empty in")) << "a key from outside does not make the folder new";
  fs::remove(db());
  // With lane.db gone but lane.enc.db and lane.db.plain-old present, the folder still holds a
  // lane, because the next start completes the swap.
  write_file(enc(), "copy");
  write_file(old(), "plain");
  EXPECT_TRUE(pos::db::holds_a_lane(data)) << "an interrupted swap is finished instead";
}

TEST_F(OpenLaneDb, ATableOrGuardTriggerRemovedByHandIsRefusedAtStart) {
  setenv("POS_DB_KEY", kRawKey, 1);
  // Each case starts from a new folder, opens to build the schema, removes one object through
  // host_exec, which runs outside the lane's SQL rules, and expects the next open to name that
  // object.
  for (const auto& [sql, missing] : {std::pair{"DROP TRIGGER trg_sale_immutable", "trigger trg_sale_immutable"},
                                     std::pair{"DROP TRIGGER trg_audit_no_delete", "trigger trg_audit_no_delete"},
                                     std::pair{"DROP TRIGGER trg_return_within_sold", "trigger trg_return_within_sold"},
                                     std::pair{"DROP TABLE cart_checkpoint", "table cart_checkpoint"}}) {
    fs::remove_all(data);
    fs::create_directories(data);
    {
      auto state = open_state();
      ASSERT_TRUE(state->conn);
      dbtest::host_exec(*state, sql);
    }
    EXPECT_EQ(open_error(), std::string("lane.db was changed outside the lane and lacks the ") + missing +
                                ": the lane cannot sell until lane.db is restored from a backup");
  }
}

TEST_F(OpenLaneDb, TheExpectedSchemaIsWhatTheMigrationsMake) {
  // The expected set comes from what the migrations create, so an object added by a migration
  // needs no separate list entry.
  const auto& expected = pos::db::expected_schema_objects();
  // The last migration's trigger is there without any list naming it.
  EXPECT_TRUE(expected.contains({"trigger", "trg_return_within_sold"}));
  EXPECT_TRUE(expected.contains({"table", "pending_confirmation"}));
  // outbox_v2 appears in some migration but is renamed by a later one, so it is not expected.
  EXPECT_FALSE(expected.contains({"table", "outbox_v2"})) << "renamed by a migration";
  auto state = open_state();
  ASSERT_TRUE(state->conn);
  EXPECT_EQ(pos::db::missing_schema_objects(*state->conn), std::nullopt) << "a lane the host made has them all";
}

TEST_F(OpenLaneDb, FilesAreTheUsersAlone) {
  ::umask(022);
  auto state = open_state();
  ASSERT_TRUE(state->conn);
  // The write makes lane.db-wal and lane.db-shm exist, so all four files can be checked.
  query(*state, "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('audit', 'a', '{}', 'h', 1)");
  for (const char* name : {"lane.db", "lane.db-wal", "lane.db-shm", "db.key.dpapi"})
    EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << name;
}

// Root writes anywhere, so the read-only folder needs another user.
TEST_F(OpenLaneDb, AFolderThatCannotBeWrittenIsNamedNotTheKey) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start as another user";
  // The other user must reach the data folder, and TMPDIR may be a private folder (mode 0700, as
  // mktemp -d makes): the lane goes in a folder of its own under /tmp, which every user may enter.
  struct stat tmp {};
  // /tmp must be enterable by other users, or the child could not reach the data folder.
  if (::stat("/tmp", &tmp) != 0 || !(tmp.st_mode & S_IXOTH)) GTEST_SKIP() << "/tmp cannot be entered by other users here";
  std::string pattern = "/tmp/lanedb-other-user-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place, so pattern names the folder it made.
  if (!::mkdtemp(pattern.data())) GTEST_SKIP() << "no folder of its own in /tmp: " << std::strerror(errno);
  // The destructor removes the folder when the test returns, whether it passes, fails an assertion
  // or skips.
  const struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } shared{pattern};
  ::chmod(shared.path.c_str(), 0755);
  // data now points into the shared folder, so open_state and open_error work there.
  data = shared.path / "data";
  fs::create_directories(data);
  setenv("POS_DB_KEY", kRawKey, 1);
  { ASSERT_TRUE(open_state()->conn); }
  // The files go to uid 54321, while the folder stays root's with mode 0755: the child can reach
  // lane.db but cannot create files beside it.
  for (const auto& e : fs::directory_iterator(data)) ::chown(e.path().c_str(), 54321, 54321);
  ::chown(data.c_str(), 0, 0);
  ::chmod(data.c_str(), 0755);
  // With the WAL and shared-memory files gone, the child's open must create them in the folder it
  // cannot write.
  fs::remove(data / "lane.db-shm");
  fs::remove(data / "lane.db-wal");
  // Only the child drops to uid and gid 54321; the parent stays root so it can wait and clean up.
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit code 2 means dropping privileges failed, 1 a different message, 0 the expected one; the
    // parent checks for 0.
    if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(2);
    const std::string error = open_error();
    ::_exit(error.starts_with("the database in " + data.string() + " could not be opened for writing; the folder and "
                                                                   "lane.db must be writable by this user (")
                ? 0
                : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OpenLaneDb, PlaintextDatabaseIsEncryptedOnceKeepingRowsAndVersion) {
  // The version-1 database is plaintext and has an employee and an outbox row, so the upgrade must
  // keep rows and user_version.
  write_plaintext_v1();
  setenv("POS_DB_KEY", kRawKey, 1);
  {
    auto state = open_state();
    ASSERT_TRUE(state->conn);
    EXPECT_EQ(query(*state, "SELECT display_name FROM employee"), R"([{"display_name":"Ama"}])");
    EXPECT_EQ(query(*state, "SELECT seq FROM outbox"), R"([{"seq":1}])");
  }
  EXPECT_FALSE(pos::db::is_plaintext_sqlite(db()));
  EXPECT_FALSE(fs::exists(old()));
  EXPECT_FALSE(fs::exists(enc()));
  const auto log = this->log();
  EXPECT_NE(log.find("[INFO] encrypting the existing database (one-time upgrade)"), std::string::npos);
  // The list gives one row count per verified table, matched between the original and the
  // encrypted copy.
  EXPECT_NE(log.find("[INFO] database encrypted; rows kept [0, 0, 0, 1, 0, 1, 0]"), std::string::npos);
  EXPECT_NE(log.find("[INFO] database schema 1 -> 15"), std::string::npos) << "user_version 1 was kept";
  ASSERT_TRUE(open_state()->conn);
  // The second open finds lane.db already encrypted, so "encrypting" still occurs only once in the
  // log.
  EXPECT_EQ(this->log().find("encrypting"), this->log().rfind("encrypting"));
}

TEST_F(OpenLaneDb, PlaintextWithoutVerifiedTablesCountsMinusOneOnBothSides) {
  {
    auto conn = dbtest::plain_connection(db());
    // A plaintext database with none of the verified tables counts -1 for each on both sides; the
    // counts agree, so the upgrade still goes ahead.
    ASSERT_EQ(pos::db::exec(*conn, "CREATE TABLE notes (t)"), std::nullopt);
  }
  setenv("POS_DB_KEY", kRawKey, 1);
  ASSERT_TRUE(open_state()->conn);
  EXPECT_NE(log().find("database encrypted; rows kept [-1, -1, -1, -1, -1, -1, -1]"), std::string::npos);
}

// A view whose row count depends on the file name it is read from: one row in lane.db, none
// in lane.enc.db, so the copy's counts differ from the original's.
TEST_F(OpenLaneDb, CopyThatDoesNotVerifyIsDeletedAndThePlaintextKept) {
  {
    auto conn = dbtest::plain_connection(db());
    ASSERT_EQ(pos::db::exec(*conn, "CREATE VIEW sale AS SELECT * FROM pragma_database_list WHERE file LIKE '%lane.db'"),
              std::nullopt);
  }
  const auto before = read_file(db());
  setenv("POS_DB_KEY", kRawKey, 1);
  // Two starts both fail the same way and leave the plaintext as it was, so each start tries the
  // upgrade again.
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(open_error(),
              "encrypted copy did not verify (integrity ok, rows [1, -1, -1, -1, -1, -1, -1] vs "
              "[0, -1, -1, -1, -1, -1, -1]); the original database was kept");
    EXPECT_EQ(read_file(db()), before);
    EXPECT_FALSE(fs::exists(enc()));
    EXPECT_FALSE(fs::exists(old()));
  }
  const auto log = this->log();
  EXPECT_NE(log.find("encrypting the existing database"), log.rfind("encrypting the existing database"))
      << "the next start tries again";
  EXPECT_EQ(log.find("database encrypted"), std::string::npos);
}

TEST_F(OpenLaneDb, ZeroLengthFileIsANewDatabase) {
  // A zero-length lane.db with no key file is treated as a new database, so no encryption runs.
  write_file(db(), "");
  setenv("POS_DB_KEY", kRawKey, 1);
  auto state = open_state();
  ASSERT_TRUE(state->conn);
  EXPECT_EQ(user_version(*state), "15");
  EXPECT_EQ(log().find("encrypting"), std::string::npos);
}

// The folder as a crash left it: which of lane.db, lane.enc.db, lane.db.plain-old hold what.
enum class Kind { missing, plaintext, encrypted, garbage };

// One folder layout after a crash, and what the next start is expected to log and leave behind.
struct CrashCase {
  const char* name;
  Kind db, enc, old;
  bool warned;       // WARN "finished an interrupted database encryption"
  bool upgraded;     // the one-time encryption ran
  bool enc_left;     // lane.enc.db still there afterwards
};

class CrashRecovery : public OpenLaneDb, public testing::WithParamInterface<CrashCase> {
 public:
  // Kind::missing writes nothing; garbage is short text that is no database.
  void place(const fs::path& file, Kind kind, const std::string& encrypted, const std::string& plaintext) {
    if (kind == Kind::plaintext) write_file(file, plaintext);
    if (kind == Kind::encrypted) write_file(file, encrypted);
    if (kind == Kind::garbage) write_file(file, "half an export");
  }
};

TEST_P(CrashRecovery, NextStartRepairsAndOpens) {
  const auto& c = GetParam();
  // The encrypted bytes are made first, in a scratch folder; the plaintext is then written to
  // lane.db, read, and removed so place alone decides what lane.db holds.
  const std::string encrypted = encrypted_bytes();
  write_plaintext_v1();
  const std::string plaintext = read_file(db());
  fs::remove(db());
  place(db(), c.db, encrypted, plaintext);
  place(enc(), c.enc, encrypted, plaintext);
  place(old(), c.old, encrypted, plaintext);

  setenv("POS_DB_KEY", kRawKey, 1);
  auto state = open_state();
  ASSERT_TRUE(state->conn);
  EXPECT_EQ(user_version(*state), "15");
  EXPECT_FALSE(pos::db::is_plaintext_sqlite(db()));
  EXPECT_FALSE(fs::exists(old()));
  // lane.enc.db is kept only where no plaintext lane.db or lane.db.plain-old shows that a swap was
  // under way.
  EXPECT_EQ(fs::exists(enc()), c.enc_left);
  const auto log = this->log();
  EXPECT_EQ(log.find("[WARN] finished an interrupted database encryption") != std::string::npos, c.warned);
  EXPECT_EQ(log.find("database encrypted; rows kept") != std::string::npos, c.upgraded);
}

// Between the two renames the copy becomes lane.db with a warning; before the plaintext was
// deleted only lane.db.plain-old goes; during the export the half copy is dropped and the
// encryption runs again; in the last two cases lane.enc.db is left untouched.
INSTANTIATE_TEST_SUITE_P(
    States, CrashRecovery,
    testing::Values(
        CrashCase{"between_the_two_renames", Kind::missing, Kind::encrypted, Kind::plaintext, true, false, false},
        CrashCase{"before_deleting_the_plaintext", Kind::encrypted, Kind::missing, Kind::plaintext, false, false, false},
        CrashCase{"during_the_export", Kind::plaintext, Kind::garbage, Kind::missing, false, true, false},
        CrashCase{"copy_without_plaintext_is_left", Kind::missing, Kind::encrypted, Kind::missing, false, false, true},
        CrashCase{"copy_beside_encrypted_is_left", Kind::encrypted, Kind::garbage, Kind::missing, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
