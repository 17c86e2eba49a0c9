/*
 * Tests the database key store: a key sealed into a file in the data folder under a per-machine
 * secret, a key given in the environment, and the keying text handed to the database. load_db_key
 * gives a Secret, NoKey or an error text. save_db_key writes through a temporary file and gives an
 * error text or nothing. select_keying_text prefers the environment, then reads the stored key,
 * and otherwise makes, seals and saves one. Error cases check the exact text the start shows,
 * including which kind of thing a path is when it is a folder, pipe, device or broken link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db_fixture.h"
#include "keystore/db_key.h"

namespace {

using namespace pos::keystore;
using dbtest::read_file;
using dbtest::write_file;

// Fixture over the lane folder: data is the data folder, and root holds the config folder where
// the machine secret lives.
class KeyStore : public dbtest::LaneFolder {
 public:
  std::filesystem::path key_file() const { return data / "db.key.dpapi"; }
  std::filesystem::path secret() const { return root / "config" / "com.varnetica.pos" / "machine.secret"; }

  // Gives the text of a failed load, or "(no error)" when the load gives a key or NoKey, so each
  // case compares a single string.
  std::string load_error() {
    auto loaded = load_db_key(data, sealing_settings());
    if (auto* err = std::get_if<std::string>(&loaded)) return *err;
    return "(no error)";
  }

  // Seals any bytes the way a saved key is sealed and writes them as the key file, so a case can
  // plant a file that unseals but holds the wrong length.
  void seal_into_key_file(const std::string& bytes) {
    auto sealed = dpapi_transform(bytes, true, sealing_settings());
    ASSERT_TRUE(std::holds_alternative<Secret>(sealed));
    write_file(key_file(), std::string(std::get<Secret>(sealed).view()));
  }
};

TEST(DbKeyLiteral, WritesTwoLowerCaseDigitsPerByte) {
  // Four bytes give x', then eight lower-case hex digits, then a closing quote.
  EXPECT_EQ(db_key_literal(std::string("\x00\x0f\xab\xff", 4)).view(), "x'000fabff'");
  std::string bytes;
  // The bytes 0, 8, 16 up to 248 make 32 bytes and so 64 digits, giving a literal of 2 + 64 + 1 =
  // 67 characters that starts x'000810.
  for (int i = 0; i < 32; ++i) bytes += static_cast<char>(i * 8);
  const auto literal = db_key_literal(bytes);
  ASSERT_EQ(literal.size(), 67u);
  EXPECT_EQ(literal.view().substr(0, 8), "x'000810");
  EXPECT_EQ(literal.view().substr(2, 64).find_first_not_of("0123456789abcdef"), std::string_view::npos);
}

TEST_F(KeyStore, SavedKeyReadsBackAndFilesArePrivate) {
  const Secret key(std::string(32, '\x5a'));
  ASSERT_EQ(save_db_key(data, key, sealing_settings()), std::nullopt);
  // The key goes to a temporary file first, and after a save that worked no temporary file is
  // left.
  EXPECT_FALSE(std::filesystem::exists(data / "db.key.dpapi.tmp"));
  auto loaded = load_db_key(data, sealing_settings());
  ASSERT_TRUE(std::holds_alternative<Secret>(loaded));
  EXPECT_EQ(std::get<Secret>(loaded).view(), key.view());
  // The raw key bytes must not appear anywhere in the key file.
  EXPECT_EQ(read_file(key_file()).find(std::string(32, '\x5a')), std::string::npos) << "stored in the clear";
  for (const auto& file : {key_file(), root / "config" / "com.varnetica.pos" / "machine.secret"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // Both the key file and the machine secret are readable and writable by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(KeyStore, EnvironmentKeyWinsAndIsUsedAsGiven) {
  // With no key file and no environment key there is no key, and an empty value or one that is not
  // valid UTF-8 also counts as none.
  EXPECT_TRUE(std::holds_alternative<NoKey>(load_db_key(data, sealing_settings())));
  setenv("POS_DB_KEY", "", 1);
  EXPECT_TRUE(std::holds_alternative<NoKey>(load_db_key(data, sealing_settings())));
  setenv("POS_DB_KEY", "bad \xff utf-8", 1);
  EXPECT_TRUE(std::holds_alternative<NoKey>(load_db_key(data, sealing_settings())));
  setenv("POS_DB_KEY", "pass \"phrase\"", 1);
  auto loaded = load_db_key(data, sealing_settings());
  ASSERT_TRUE(std::holds_alternative<Secret>(loaded));
  // A usable value is taken exactly as given, quotes included.
  EXPECT_EQ(std::get<Secret>(loaded).view(), "pass \"phrase\"");
}

struct KeyingCase {
  const char* name;
  const char* env;
  const char* keying_text;
};

class KeyingText : public KeyStore, public testing::WithParamInterface<KeyingCase> {};

// A key from the environment is used without any key file being written.
TEST_P(KeyingText, FollowsTheKeyLength) {
  setenv("POS_DB_KEY", GetParam().env, 1);
  auto text = select_keying_text(data);
  ASSERT_TRUE(std::holds_alternative<Secret>(text));
  EXPECT_EQ(std::get<Secret>(text).view(), GetParam().keying_text);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

// A 32-byte value becomes its 67-character hex literal, while a value of another length is used as
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyingText,
    testing::Values(KeyingCase{"raw_32_bytes", "0123456789abcdefghijklmnopqrstuv",
                               "x'303132333435363738396162636465666768696a6b6c6d6e6f70717273747576'"},
                    KeyingCase{"pass_phrase", "short \"one\"", "short \"one\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyStore, FirstStartMakesOneKeyAndLaterStartsReadIt) {
  // The first call makes and saves a key and the second reads it back, so both give the same
  // literal.
  auto first = select_keying_text(data);
  ASSERT_TRUE(std::holds_alternative<Secret>(first));
  auto second = select_keying_text(data);
  ASSERT_TRUE(std::holds_alternative<Secret>(second));
  EXPECT_EQ(std::get<Secret>(first).view(), std::get<Secret>(second).view());
  EXPECT_EQ(std::get<Secret>(first).size(), 67u);
  const auto log = this->log();
  // Names what really seals the key on this platform.
  const std::string line = "[INFO] database key created and sealed with AES-256-GCM under the machine secret " +
                           (root / "config" / "com.varnetica.pos" / "machine.secret").string() + " and /etc/machine-id\n";
  EXPECT_NE(log.find(line), std::string::npos);
  // The first and last positions agree, so the line was logged once, by the first call only.
  EXPECT_EQ(log.find(line), log.rfind(line));
}

struct LoadErrorCase {
  const char* name;
  void (*arrange)(KeyStore&);
  const char* error;  // "{dir}" stands for the data folder, "{secret}" for the machine secret, "{root}" for their folder
};

class LoadError : public KeyStore, public testing::WithParamInterface<LoadErrorCase> {};

TEST_P(LoadError, EndsTheOpenWithTheExactText) {
  // arrange sets the folder up wrong before the load runs.
  GetParam().arrange(*this);
  std::string expected = GetParam().error;
  const std::pair<std::string, std::filesystem::path> marks[] = {{"{dir}", data}, {"{secret}", secret()}, {"{root}", root}};
  // Each placeholder is replaced wherever it appears, so one error text may name the same path
  // more than once.
  for (const auto& [mark, path] : marks)
    for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
      expected.replace(at, mark.size(), path.string());
  EXPECT_EQ(load_error(), expected);
}

// A key file that unseals to anything other than 32 bytes is damaged. Other entropy, a missing
// machine secret or bytes that were never sealed make the unseal fail, so the error names the
// unseal call and its reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadError,
    testing::Values(
        LoadErrorCase{"unsealed_31_bytes", [](KeyStore& k) { k.seal_into_key_file(std::string(31, 'k')); },
                      "database key file is damaged"},
        LoadErrorCase{"unsealed_33_bytes", [](KeyStore& k) { k.seal_into_key_file(std::string(33, 'k')); },
                      "database key file is damaged"},
        LoadErrorCase{"other_entropy",
                      [](KeyStore& k) {
                        // The key is sealed with other entropy text and the variable is then
                        // removed, so the load unseals with the usual entropy and fails.
                        setenv("POS_DB_KEY_ENTROPY", "another text", 1);
                        k.seal_into_key_file(std::string(32, 'k'));
                        unsetenv("POS_DB_KEY_ENTROPY");
                      },
                      "the database key cannot be unlocked on this computer (CryptUnprotectData failed: Bad message "
                      "(os error 74))"},
        LoadErrorCase{"other_machine",
                      [](KeyStore& k) {
                        k.seal_into_key_file(std::string(32, 'k'));
                        // Removing the config folder takes the machine secret away, as on another
                        // computer.
                        std::filesystem::remove_all(k.root / "config");
                      },
                      "the database key cannot be unlocked on this computer (CryptUnprotectData failed: machine secret "
                      "{secret}: No such file or directory (os error 2))"},
        // The share or stick that holds it is not mounted.
        LoadErrorCase{"machine_secret_a_link_to_nowhere",
                      [](KeyStore& k) {
                        k.seal_into_key_file(std::string(32, 'k'));
                        std::filesystem::remove(k.secret());
                        std::filesystem::create_symlink(k.root / "stick" / "machine.secret", k.secret());
                      },
                      "the database key cannot be unlocked on this computer (CryptUnprotectData failed: machine secret "
                      "{secret}: it is a link to {root}/stick/machine.secret, which does not exist)"},
        LoadErrorCase{"corrupted_blob", [](KeyStore& k) { write_file(k.data / "db.key.dpapi", "not sealed"); },
                      "the database key cannot be unlocked on this computer (CryptUnprotectData failed: Bad message "
                      "(os error 74))"},
        LoadErrorCase{"key_file_unreadable",
                      [](KeyStore& k) { std::filesystem::create_directory(k.data / "db.key.dpapi"); },
                      "read {dir}/db.key.dpapi: it is a folder, not a file"},
        // Read, it would hold the start for ever.
        LoadErrorCase{"key_file_a_pipe",
                      [](KeyStore& k) { ASSERT_EQ(::mkfifo((k.data / "db.key.dpapi").c_str(), 0600), 0); },
                      "read {dir}/db.key.dpapi: it is a named pipe (FIFO), not a file"},
        LoadErrorCase{"machine_secret_a_link_to_a_device",
                      [](KeyStore& k) {
                        k.seal_into_key_file(std::string(32, 'k'));
                        std::filesystem::remove(k.secret());
                        // A machine secret that links to a device is refused by its kind rather
                        // than read.
                        std::filesystem::create_symlink("/dev/zero", k.secret());
                      },
                      "the database key cannot be unlocked on this computer (CryptUnprotectData failed: machine secret "
                      "{secret}: it is a link to /dev/zero, a character device, not a file)"},
        LoadErrorCase{"key_file_a_link_to_nowhere",
                      [](KeyStore& k) { std::filesystem::create_symlink(k.root / "stick" / "db.key.dpapi", k.key_file()); },
                      "read {dir}/db.key.dpapi: it is a link to {root}/stick/db.key.dpapi, which does not exist"},
        LoadErrorCase{"presence_unknown_is_not_absence",
                      [](KeyStore& k) {
                        std::filesystem::remove_all(k.data);
                        // A file where the data folder should be leaves the key's presence
                        // unknown, so the load fails rather than giving NoKey.
                        write_file(k.data, "a file where the folder should be");
                      },
                      "read {dir}/db.key.dpapi: Not a directory (os error 20)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A new secret in its place would replace the link to the real one, on a share not mounted yet.
TEST_F(KeyStore, NoKeyIsSealedUnderAMachineSecretThatLinksToNowhere) {
  std::filesystem::create_directories(secret().parent_path());
  // The machine secret is a link to a file that does not exist.
  std::filesystem::create_symlink(root / "stick" / "machine.secret", secret());
  auto keying = select_keying_text(data);
  ASSERT_TRUE(std::holds_alternative<std::string>(keying));
  EXPECT_EQ(std::get<std::string>(keying), "CryptProtectData failed: machine secret " + secret().string() +
                                               ": it is a link to " + (root / "stick" / "machine.secret").string() +
                                               ", which does not exist");
  // The link is left as it was, and no key file is written.
  EXPECT_TRUE(std::filesystem::is_symlink(secret()));
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(KeyStore, FailedRenameLeavesTheTemporaryFile) {
  // A folder with content in the key file's place makes the rename over it fail.
  std::filesystem::create_directories(key_file() / "occupied");
  EXPECT_EQ(save_db_key(data, Secret(std::string(32, 'k')), sealing_settings()),
            "save key: Is a directory (os error 21)");
  // The temporary file stays in place after the failed rename.
  EXPECT_TRUE(std::filesystem::exists(data / "db.key.dpapi.tmp"));
}

}  // namespace
