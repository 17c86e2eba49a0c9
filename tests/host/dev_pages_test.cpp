#include "platform/dev_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pos::platform::DevPages;

// One step on pages a, b and c (opened in that order): "a" claims, "a!" takes, "-a" ends page a.
// Each claim is written as its answer: "no", "yes <term>", or "recover <term>".
std::string run(DevPages& pages, const std::vector<uint64_t>& ids, const std::string& step) {
  const bool ends = step[0] == '-';
  const uint64_t page = ids.at(step[ends ? 1 : 0] - 'a');
  if (ends) {
    pages.end(page);
    return "ended";
  }
  const auto grant = pages.claim(page, step.ends_with("!"));
  if (!grant) return "gone";
  if (!grant->granted) return "no";
  return (grant->recover ? "recover " : "yes ") + std::to_string(grant->term);
}

struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> answers;
};

TEST(DevPages, OnePageHoldsTheLaneAndOnlyAGoneHolderLeavesAnythingToSettle) {
  const std::vector<Case> cases = {
      {"the first claim after the start settles the last run", {"a", "a", "b"}, {"recover 1", "yes 1", "no"}},
      {"a take-over leaves the live page's payments to it", {"a", "b!", "a"}, {"recover 1", "yes 2", "no"}},
      {"a holder that went leaves its sale to the next", {"a", "-a", "b", "c!", "-b", "c"}, {"recover 1", "ended", "recover 2", "yes 3", "ended", "yes 3"}},
      {"a page that went is no longer a page", {"-a", "a", "a!"}, {"ended", "gone", "gone"}},
      {"a page that was not the holder leaves nothing", {"a", "-b", "c"}, {"recover 1", "ended", "no"}},
  };
  for (const auto& c : cases) {
    DevPages pages;
    const std::vector<uint64_t> ids = {pages.open(), pages.open(), pages.open()};
    std::vector<std::string> answers;
    for (const auto& step : c.steps) answers.push_back(run(pages, ids, step));
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(DevPages, APageThatLostTheLaneHearsItOnceWithTheTermItLost) {
  DevPages pages;
  const uint64_t a = pages.open(), b = pages.open();
  ASSERT_EQ(pages.claim(a, false)->term, 1u);
  EXPECT_FALSE(pages.take_loss(a));
  ASSERT_TRUE(pages.claim(b, true)->granted);
  EXPECT_EQ(pages.take_loss(a), 1u);
  EXPECT_FALSE(pages.take_loss(a)) << "told once";
  EXPECT_FALSE(pages.take_loss(b));

  // Taken and taken back before the first loss was told: the page holds the lane and hears nothing.
  ASSERT_TRUE(pages.claim(a, true)->granted);
  ASSERT_TRUE(pages.claim(b, true)->granted);
  ASSERT_TRUE(pages.claim(a, true)->granted);
  EXPECT_FALSE(pages.take_loss(a));
  EXPECT_EQ(pages.take_loss(b), 4u);
}

}  // namespace
