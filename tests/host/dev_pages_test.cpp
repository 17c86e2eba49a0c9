#include "platform/dev_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pos::platform::DevPages;
using pos::platform::LeftBehind;

// One step on pages a, b and c (opened in that order): "a" claims, "a!" takes, "a~N" lets go of
// holding N, "-a" ends page a, "+a" opens the next page (d, then e) as a reload of page a. Each step
// is written as its answer: a claim as "no", "wait", or the term granted with what it has to settle
// ("3", "3 start", "3 page", "3 reload").
std::string run(DevPages& pages, std::vector<uint64_t>& ids, const std::string& step) {
  const bool ends = step[0] == '-', opens = step[0] == '+';
  const uint64_t page = ids.at(step[ends || opens ? 1 : 0] - 'a');
  if (ends) {
    pages.end(page);
    return "ended";
  }
  if (opens) {
    ids.push_back(pages.open(page));
    return "opened";
  }
  if (const auto tilde = step.find('~'); tilde != std::string::npos)
    return pages.release(page, std::stoull(step.substr(tilde + 1))) ? "let go" : "kept";
  const auto grant = pages.claim(page, step.ends_with("!"));
  if (!grant) return "gone";
  if (!grant->granted) return grant->waiting ? "wait" : "no";
  const char* left[] = {"", " start", " page", " reload"};
  return std::to_string(grant->term) + left[static_cast<int>(grant->recover)];
}

struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> answers;
};

TEST(DevPages, OnePageHoldsTheLaneAndHandsItOverBeforeAnotherSettlesItsSale) {
  const std::vector<Case> cases = {
      {"the first claim after the start settles the last run", {"a", "a", "b"}, {"1 start", "1", "no"}},
      {"a take-over waits for the holder to let go, then settles what it left",
       {"a", "b!", "a", "b!", "c", "a~1", "c", "b!", "b"},
       {"1 start", "wait", "no", "wait", "no", "let go", "no", "2 page", "2"}},
      {"only the holding asked for is let go", {"a", "b!", "a~7", "b~1", "b"}, {"1 start", "wait", "kept", "kept", "no"}},
      {"a holder that went leaves its sale to the next", {"a", "-a", "b", "c!", "-b", "c"},
       {"1 start", "ended", "2 page", "wait", "ended", "3 page"}},
      {"a holder that goes while it hands over hands over", {"a", "b!", "-a", "b!"}, {"1 start", "wait", "ended", "2 page"}},
      {"the last page to ask gets the lane; a claim that does not take waits its turn",
       {"a", "b!", "c!", "a~1", "b", "c"}, {"1 start", "wait", "wait", "let go", "no", "2 page"}},
      {"a page that asked and went leaves the lane free for anyone", {"a", "b!", "-b", "a~1", "c"},
       {"1 start", "wait", "ended", "let go", "2 page"}},
      {"a page that went is no longer a page", {"-a", "a", "a!"}, {"ended", "gone", "gone"}},
      {"a page that was not the holder leaves nothing", {"a", "-b", "c"}, {"1 start", "ended", "no"}},
      {"the page reloaded from the holder that went settles its sale as a reload, once that page has gone",
       {"a", "+a", "d", "-a", "d"}, {"1 start", "opened", "no", "ended", "2 reload"}},
      {"a page that took the lane after the holder went leaves its own sale to the reloaded one",
       {"a", "-a", "+a", "b", "-b", "d"}, {"1 start", "ended", "opened", "2 page", "ended", "3 page"}},
      {"a holder that handed the lane over did not go holding it", {"a", "b!", "a~1", "-a", "-b", "+a", "d"},
       {"1 start", "wait", "let go", "ended", "ended", "opened", "2 page"}},
      {"a page that held nothing was reloaded from no sale", {"a", "-b", "+b", "-a", "d"},
       {"1 start", "ended", "opened", "ended", "2 page"}},
  };
  for (const auto& c : cases) {
    DevPages pages;
    std::vector<uint64_t> ids = {pages.open(), pages.open(), pages.open()};
    std::vector<std::string> answers;
    for (const auto& step : c.steps) answers.push_back(run(pages, ids, step));
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(DevPages, APageNamesOnlyAnEarlierPageAsTheOneItWasReloadedFrom) {
  DevPages pages;
  const uint64_t a = pages.open();
  const uint64_t early = pages.open(a + 2);
  const uint64_t later = pages.open();
  ASSERT_EQ(later, a + 2);
  pages.claim(later, false);
  pages.end(later);
  EXPECT_EQ(pages.claim(early, false)->recover, LeftBehind::page);
}

TEST(DevPages, EachPageHearsOnceWhatConcernsIt) {
  DevPages pages;
  const uint64_t a = pages.open(), b = pages.open(), c = pages.open();
  using Events = std::vector<std::string>;
  ASSERT_EQ(pages.claim(a, false)->term, 1u);
  EXPECT_EQ(pages.take_events(a), Events{});

  ASSERT_TRUE(pages.claim(b, true)->waiting);
  ASSERT_TRUE(pages.claim(b, true)->waiting);
  EXPECT_EQ(pages.take_events(a), Events{R"({"lane":"taken","term":1})"}) << "asked once, told once";
  EXPECT_EQ(pages.take_events(a), Events{});

  ASSERT_TRUE(pages.claim(c, true)->waiting);
  EXPECT_EQ(pages.take_events(b), Events{R"({"lane":"passed"})"});
  ASSERT_TRUE(pages.release(a, 1));
  EXPECT_EQ(pages.take_events(c), Events{R"({"lane":"free"})"});
  EXPECT_EQ(pages.take_events(b), Events{});

  // Taken and taken back before the holder let go: it hears the two asks of its one holding once.
  ASSERT_EQ(pages.claim(c, true)->term, 2u);
  ASSERT_TRUE(pages.claim(a, true)->waiting);
  ASSERT_TRUE(pages.claim(b, true)->waiting);
  EXPECT_EQ(pages.take_events(c), Events{R"({"lane":"taken","term":2})"});
  EXPECT_EQ(pages.take_events(a), Events{R"({"lane":"passed"})"});

  // A page that went hears nothing more.
  pages.end(b);
  ASSERT_TRUE(pages.release(c, 2));
  EXPECT_EQ(pages.take_events(b), Events{});
  EXPECT_EQ(pages.claim(a, false)->recover, LeftBehind::page);
}

// Whoever sells: every live page hears the lane's counters of change move, after what it was told before.
TEST(DevPages, EveryLivePageHearsTheLanesChanges) {
  DevPages pages;
  const uint64_t a = pages.open(), b = pages.open(), c = pages.open();
  using Events = std::vector<std::string>;
  ASSERT_EQ(pages.claim(a, false)->term, 1u);
  ASSERT_TRUE(pages.claim(b, true)->waiting);
  pages.end(c);
  pages.tell_all(R"({"changes":{"catalogue":3}})");
  EXPECT_EQ(pages.take_events(a), (Events{R"({"lane":"taken","term":1})", R"({"changes":{"catalogue":3}})"}));
  EXPECT_EQ(pages.take_events(b), Events{R"({"changes":{"catalogue":3}})"});
  EXPECT_EQ(pages.take_events(c), Events{});
}

}  // namespace
