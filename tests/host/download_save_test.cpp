/*
 * Tests two things. write_under_free_name writes bytes under the first free name, trying the base
 * name and then "(1)" through "(99)". download_save copies one of the program's own files into a
 * folder the host supplies and answers with the path it wrote. The Downloads fixture makes a
 * Downloads folder under LaneFolder's root. Its saved() helper reduces either outcome to a short
 * string: a bare filename for a file in that folder, or the refusal text with the folder path
 * masked. Refusals are checked to write nothing.
 */
#include "lib/download_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/free_name.h"
#include "db_fixture.h"
#include "lib/dispatch.h"

namespace {

namespace fs = std::filesystem;
using dbtest::LaneFolder;
using dbtest::read_file;
using dbtest::write_file;
using pos::json;

class Downloads : public LaneFolder {
 public:
  void SetUp() override {
    LaneFolder::SetUp();
    folder = root / "Downloads";
    fs::create_directories(folder);
  }

  // The file's name, or the refusal with the folder written as "<folder>".
  std::string saved(std::string_view bytes = "new") const {
    auto written = pos::write_under_free_name(folder, "products.xlsx", bytes);
    // The variant holds the written path on success or the reason on refusal. A path inside the
    // folder is shortened to its filename so expected values stay root-independent.
    if (const auto* file = std::get_if<fs::path>(&written)) return file->parent_path() == folder ? file->filename().string() : file->string();
    std::string why = std::get<std::string>(written);
    // Each pass searches from the start again. That still ends, because "<folder>" never contains
    // the folder path it replaces.
    for (auto at = why.find(folder.string()); at != std::string::npos; at = why.find(folder.string()))
      why.replace(at, folder.string().size(), "<folder>");
    return why;
  }

  fs::path folder;
};

struct FreeNameCase {
  const char* name;
  std::vector<const char*> there;  // files already in the folder, each holding its own name
  const char* saved_as;
};

class FreeName : public Downloads, public testing::WithParamInterface<FreeNameCase> {};

// Every file already present holds its own name as content, so reading each back proves the save
// overwrote none of them.
TEST_P(FreeName, WritesUnderTheFirstFreeNameAndLeavesEveryOtherFileAsItWas) {
  for (const char* name : GetParam().there) write_file(folder / name, name);
  EXPECT_EQ(saved(), GetParam().saved_as);
  EXPECT_EQ(read_file(folder / GetParam().saved_as), "new");
  for (const char* name : GetParam().there) EXPECT_EQ(read_file(folder / name), name) << name;
}

// In a_gap_is_taken_first, with products.xlsx and products (2).xlsx present, the answer is (1):
// the search counts up from 1 and takes the first gap, not the number after the highest.
// another_extension_is_no_clash shows that only the exact name counts as taken.
INSTANTIATE_TEST_SUITE_P(
    Downloads, FreeName,
    testing::Values(FreeNameCase{"folder_empty", {}, "products.xlsx"},
                    FreeNameCase{"name_taken", {"products.xlsx"}, "products (1).xlsx"},
                    FreeNameCase{"first_two_taken", {"products.xlsx", "products (1).xlsx"}, "products (2).xlsx"},
                    FreeNameCase{"a_gap_is_taken_first", {"products.xlsx", "products (2).xlsx"}, "products (1).xlsx"},
                    FreeNameCase{"another_extension_is_no_clash", {"products.csv", "products"}, "products.xlsx"}),
    [](const auto& info) { return std::string(info.param.name); });

// The symlink dangles, since elsewhere.xlsx does not exist. Treating it as taken, and never
// creating its target, shows the write does not follow a link in the name's place.
TEST_F(Downloads, ALinkOrAFolderInTheNamesPlaceIsPassedByAndTheLinksTargetNeverMade) {
  fs::create_symlink(root / "elsewhere.xlsx", folder / "products.xlsx");
  fs::create_directory(folder / "products (1).xlsx");
  EXPECT_EQ(saved(), "products (2).xlsx");
  EXPECT_FALSE(fs::exists(root / "elsewhere.xlsx"));
}

TEST_F(Downloads, AFolderHoldingEveryNameRefusesAndWritesNothing) {
  write_file(folder / "products.xlsx", "filled");
  // Together with products.xlsx this fills all 100 candidate names, 1 base plus 99 numbered. The
  // count of 100 afterwards proves the refusal wrote nothing.
  for (int n = 1; n <= 99; ++n) write_file(folder / ("products (" + std::to_string(n) + ").xlsx"), "filled");
  EXPECT_EQ(saved(), "<folder> holds products.xlsx and every name from \"products (1).xlsx\" to \"products (99).xlsx\" already");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 100);
}

TEST_F(Downloads, TheCommandSavesTheProgramsOwnFileTwiceKeepingTheFirstAndLogsWhereEachWent) {
  pos::Host host;
  // The folder does not exist yet; the first save must create it.
  host.download_folder = [this] { return folder / "made-by-the-save"; };
  const json args = {{"file", "icon.png"}};
  const auto first = pos::download_save(args, host.download_folder);
  // Overwrites the first save with other content, as a user might. The second save must then pick
  // icon (1).png and leave this content alone.
  write_file(folder / "made-by-the-save" / "icon.png", "the store's own");
  const auto second = pos::download_save(args, host.download_folder);
  const auto made = folder / "made-by-the-save";
  EXPECT_EQ(first, pos::ordered_json({{"path", (made / "icon.png").string()}}));
  EXPECT_EQ(second, pos::ordered_json({{"path", (made / "icon (1).png").string()}}));
  EXPECT_EQ(read_file(made / "icon.png"), "the store's own");
  // Bytes 1 to 3 of a PNG file are the letters PNG, so this checks that the program's real image
  // was copied.
  EXPECT_EQ(read_file(made / "icon (1).png").substr(1, 3), "PNG");
  EXPECT_NE(log().find("[INFO] download saved: " + (made / "icon.png").string() + "\n"), std::string::npos) << log();
  EXPECT_NE(log().find("[INFO] download saved: " + (made / "icon (1).png").string() + "\n"), std::string::npos) << log();
}

struct DownloadRefusedCase {
  const char* name;
  json args;
  const char* error;
};

class DownloadRefused : public Downloads, public testing::WithParamInterface<DownloadRefusedCase> {};

TEST_P(DownloadRefused, SaysWhyAndWritesNothing) {
  try {
    pos::download_save(GetParam().args, [this] { return folder; });
    ADD_FAILURE() << "saved";
  } catch (const pos::CommandError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().error);
  }
  // Runs whether or not the call threw, so a refusal must also leave the folder empty.
  EXPECT_TRUE(fs::is_empty(folder));
}

// Both a path climbing out with .. and one with a leading slash are refused with the same text as
// a file that simply does not exist.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadRefused,
    testing::Values(DownloadRefusedCase{"no_such_file", {{"file", "templates/other.xlsx"}}, "the program has no file templates/other.xlsx to download"},
                    DownloadRefusedCase{"a_path_out_of_the_pages", {{"file", "../../etc/passwd"}}, "the program has no file ../../etc/passwd to download"},
                    DownloadRefusedCase{"the_address_with_its_leading_slash", {{"file", "/icon.png"}}, "the program has no file /icon.png to download"},
                    DownloadRefusedCase{"no_file_named", json::object(), "invalid args `file` for command `download_save`: command download_save missing required key file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, AFileInTheFoldersPlaceSaysWhy) {
  write_file(root / "not-a-folder", "x");
  try {
    pos::download_save({{"file", "icon.png"}}, [this] { return root / "not-a-folder"; });
    ADD_FAILURE() << "saved";
  } catch (const pos::CommandError& e) {
    // rfind with position 0 checks only that the message starts with this prefix. The rest comes
    // from the operating system and is not fixed here.
    EXPECT_EQ(std::string(e.what()).rfind("cannot make " + (root / "not-a-folder").string() + ": ", 0), 0u) << e.what();
  }
  EXPECT_EQ(read_file(root / "not-a-folder"), "x");
}

}  // namespace
