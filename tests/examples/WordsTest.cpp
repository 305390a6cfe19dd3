// What the examples' windows say.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/desktop/Words.h"

namespace example {
namespace {

constexpr std::size_t kNoLimit = 100'000;

TEST(ExampleWords, TextStaysAsItIs) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e, \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8C\x8D\n\tx \\";
  EXPECT_EQ(shownText(text, kNoLimit), text);
}

TEST(ExampleWords, WhatIsNoTextIsEscaped) {
  EXPECT_EQ(shownText(std::string("a\xFF\x80z\0b\x1B[31m\x7F\r", 12), kNoLimit),
            "a\\xFF\\x80z\\x00b\\u{1B}[31m\\u{7F}");
  EXPECT_EQ(shownText("\xE2\x80\xAEright to left", kNoLimit), "\\u{202E}right to left");
  EXPECT_EQ(shownText("cut \xE2\x82", kNoLimit), "cut \\xE2\\x82");
  EXPECT_EQ(shownText("\xED\xA0\x80\xC0\xAF", kNoLimit), "\\xED\\xA0\\x80\\xC0\\xAF");
}

TEST(ExampleWords, TheLimitDoesNotCutACharacter) {
  EXPECT_EQ(shownText("ab\xE2\x82\xAC"
                      "d",
                      3),
            "ab\xE2\x82\xAC");
  EXPECT_EQ(shownText("abc", 2), "ab");
  EXPECT_EQ(shownText("", 2), "");
}

TEST(ExampleWords, LongRunsAreBrokenUpAndWordsAreNot) {
  EXPECT_EQ(shownText(std::string(250, 'x'), kNoLimit),
            std::string(120, 'x') + "\n" + std::string(120, 'x') + "\n" + std::string(10, 'x'));
  std::string words;
  for (int i = 0; i < 100; ++i) {
    words += "word ";
  }
  EXPECT_EQ(shownText(words, kNoLimit), words);
}

TEST(ExampleWords, ALineIsOne) {
  EXPECT_EQ(shownLine("a\nb\tc\x01", kNoLimit), "a b c\\u{01}");
}

TEST(ExampleWords, NoPasswordOfAUrlIsShown) {
  EXPECT_EQ(shownUrl("http://alice:secret@host/path?a@b"), "http://alice:***@host/path?a@b");
  EXPECT_EQ(shownUrl("http://alice:sec@ret@host"), "http://alice:***@host");
  EXPECT_EQ(shownUrl("alice:secret@host/"), "alice:***@host/");
  EXPECT_EQ(shownUrl("http://alice:sec/ret@host/"), "http://alice:***@host/");
  EXPECT_EQ(shownUrl("http://alice:1?2@host/"), "http://alice:1?2@host/");
}

TEST(ExampleWords, OtherUrlsAreShownWhole) {
  for (const char* url : {"http://host/", "http://host:80/a@b:c@d", "http://alice@host/",
                          "http://[::1]:80/x@y", "file:///a", "not a url", ""}) {
    EXPECT_EQ(shownUrl(url), url);
  }
}

TEST(ExampleWords, EveryErrorHasItsWords) {
  std::vector<std::string> all;
  for (const char* id : {"1", "2", "3", "4", "6"}) {
    all.push_back(explained(std::string("{\"errorID\":") + id + ",\"errorReason\":0}"));
  }
  all.push_back(explained(""));
  all.push_back(explained("{\"errorID\":5,\"errorReason\":2500}"));
  EXPECT_NE(all.back().find("2.5 s"), std::string::npos);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(all[i], all[j]);
    }
  }
  EXPECT_EQ(explained("{\"errorID\":0,\"errorReason\":0}"), explained("{\"errorID\":6,\"errorReason\":0}"));
  EXPECT_EQ(explained("{\"errorID\":\"1\"}"), explained(""));
}

TEST(ExampleWords, ASummaryCountsByStatus) {
  EXPECT_EQ(summary({}), "no tasks");
  std::vector<Task> tasks(6);
  tasks[0].status = ZEP_HTTP_TASK_DONE;
  tasks[1].status = ZEP_HTTP_TASK_FAILED;
  tasks[2].status = ZEP_HTTP_TASK_REQUESTING;
  tasks[3].status = ZEP_HTTP_TASK_DONE;
  tasks[4].isPaused = true;
  EXPECT_EQ(summary(tasks), "1 requesting, 2 done, 1 failed, 1 paused, 1 ready");
}

TEST(ExampleWords, SizesAndTimesAreRounded) {
  EXPECT_EQ(sizeText(999), "999 B");
  EXPECT_EQ(sizeText(1000), "1.0 kB");
  EXPECT_EQ(sizeText(2'345'678), "2.3 MB");
  EXPECT_EQ(timeText(std::chrono::milliseconds(1260)), "1.3 s");
}

}  // namespace
}  // namespace example
