// Which look-ups are made for which requests, with a look-up that answers when the test wants.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/url/loader/ProxyChoices.h"

namespace foundation {
namespace {

using std::chrono::milliseconds;

class ProxyChoicesTest : public testing::Test {
 protected:
  void find(const std::string& url) {
    choices_.find(*URL::parse(url), now_, [this](const ProxyChoice& proxy) { answers_.push_back(proxy); });
  }
  /// The oldest look-up that is under way ends.
  void settingsAnswer(ProxyChoice proxy) {
    const auto answer = std::move(underWay_.front());
    underWay_.erase(underWay_.begin());
    answer(std::move(proxy));
    for (const auto& block : std::exchange(posted_, {})) {
      block();
    }
  }

  ProxyChoices::Clock::time_point now_ = ProxyChoices::Clock::now();
  std::vector<std::string> asked_;
  std::vector<std::function<void(ProxyChoice)>> underWay_;
  std::vector<std::function<void()>> posted_;
  std::vector<ProxyChoice> answers_;
  ProxyChoices choices_{[this](std::function<void()> block) { posted_.push_back(std::move(block)); },
                        [this](const std::string& url, std::function<void(ProxyChoice)> answer) {
                          asked_.push_back(url);
                          underWay_.push_back(std::move(answer));
                        }};
};

TEST_F(ProxyChoicesTest, OneLookUpServesAllThatWait) {
  find("http://host/a");
  find("http://host/b");
  EXPECT_TRUE(answers_.empty());
  settingsAnswer("http://proxy:3128");
  EXPECT_EQ(answers_, (std::vector<ProxyChoice>{"http://proxy:3128", "http://proxy:3128"}));
  EXPECT_EQ(asked_, std::vector<std::string>{"http://host/"});
}

TEST_F(ProxyChoicesTest, AsksByOrigin) {
  find("https://user:secret@host:8443/path?query#fragment");
  find("http://host:8443?query");
  find("http://[::1]:81/path");
  find("http://other");
  EXPECT_EQ(asked_, (std::vector<std::string>{"https://host:8443/", "http://host:8443/", "http://[::1]:81/",
                                              "http://other/"}));
}

TEST_F(ProxyChoicesTest, AnAnswerHoldsForASecond) {
  find("http://host/");
  settingsAnswer("");
  now_ += milliseconds(999);
  find("http://host/");
  EXPECT_EQ(answers_, (std::vector<ProxyChoice>{"", ""}));
  now_ += milliseconds(1);
  find("http://host/");
  EXPECT_EQ(answers_.size(), 2U);
  settingsAnswer(std::nullopt);
  EXPECT_EQ(answers_.back(), std::nullopt);
  EXPECT_EQ(asked_.size(), 2U);
}

TEST_F(ProxyChoicesTest, ASlowAnswerIsForWhoeverWaitsForIt) {
  find("http://host/");
  now_ += std::chrono::minutes(1);
  find("http://host/");
  settingsAnswer("");
  EXPECT_EQ(answers_.size(), 2U);
  find("http://host/");
  EXPECT_EQ(asked_.size(), 2U) << "the settings were asked a minute ago";
}

TEST_F(ProxyChoicesTest, ManyOriginsDoNotStay) {
  find("http://waiting/");
  for (int i = 0; i < 2000; ++i) {
    find("http://host" + std::to_string(i) + "/");
    const auto newest = std::move(underWay_.back());
    underWay_.pop_back();
    newest("");
    for (const auto& block : std::exchange(posted_, {})) {
      block();
    }
  }
  EXPECT_EQ(answers_.size(), 2000U);
  const std::size_t asked = asked_.size();
  find("http://host1999/");
  EXPECT_EQ(asked_.size(), asked) << "the latest is known";
  find("http://host0/");
  EXPECT_EQ(asked_.size(), asked + 1) << "the oldest is not";
  settingsAnswer("http://proxy");
  EXPECT_EQ(answers_.back(), "http://proxy") << "who waited was not forgotten";
}

TEST_F(ProxyChoicesTest, AnAnswerMayAskAnew) {
  choices_.find(*URL::parse("http://host/"), now_, [this](const ProxyChoice&) {
    for (int i = 0; i < 100; ++i) {
      find("http://host" + std::to_string(i) + "/");
    }
  });
  find("http://host/");
  settingsAnswer("http://proxy");
  EXPECT_EQ(answers_, std::vector<ProxyChoice>{"http://proxy"});
  EXPECT_EQ(asked_.size(), 101U);
}

}  // namespace
}  // namespace foundation
