// Credentials and where they are kept, challenges and their one answer, and what a load knows about signing in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/Trace.h"
#include "foundation/url/AuthenticationChallenge.h"
#include "foundation/url/CredentialStorage.h"
#include "foundation/url/loader/Authentication.h"
#include "foundation/url/loader/Limits.h"
#include "foundation/url/loader/URLCredential.h"

namespace foundation {
namespace {

constexpr auto kForSession = CredentialPersistence::ForSession;
constexpr auto kNotKept = CredentialPersistence::None;
using Credentials = std::vector<Credential>;

ProtectionSpace spaceOf(const char* realm) {
  return {.host = "host", .port = 80, .protocol = "http", .realm = realm};
}

TEST(Credential, KnowsAnEmptyPasswordFromNone) {
  EXPECT_FALSE(Credential("user").hasPassword());
  EXPECT_EQ(Credential("user").password(), "");
  EXPECT_TRUE(Credential("user", "", kNotKept).hasPassword());
  EXPECT_EQ(static_cast<int>(kNotKept), 0);
  EXPECT_EQ(static_cast<int>(kForSession), 1);
}

TEST(CredentialStorage, KeepsOnePerUserAndSpace) {
  CredentialStorage storage;
  storage.setCredential(Credential("b", "1", kForSession), spaceOf("r"));
  storage.setCredential(Credential("a", "2", kForSession), spaceOf("r"));
  storage.setCredential(Credential("b", "3", kForSession), spaceOf("r"));
  storage.setCredential(Credential("c", "4", kForSession), spaceOf("other"));
  EXPECT_EQ(storage.credentialsForProtectionSpace(spaceOf("r")),
            (Credentials{Credential("a", "2", kForSession), Credential("b", "3", kForSession)}));
  EXPECT_EQ(storage.credentialsForProtectionSpace(spaceOf("nobody")), Credentials{});
}

TEST(CredentialStorage, DoesNotKeepWhatIsForOneRequest) {
  CredentialStorage storage;
  storage.setCredential(Credential("a", "1", kForSession), spaceOf("r"));
  storage.setCredential(Credential("a", "2", kNotKept), spaceOf("r"));
  storage.setCredential(Credential("b", "3", kNotKept), spaceOf("r"));
  EXPECT_EQ(storage.credentialsForProtectionSpace(spaceOf("r")),
            (Credentials{Credential("a", "1", kForSession)}));
}

TEST(CredentialStorage, TellsEveryPartOfASpaceApart) {
  const ProtectionSpace base = spaceOf("r");
  std::vector<ProtectionSpace> others(6, base);
  others[0].host = "host2";
  others[1].port = 81;
  others[2].protocol = "https";
  others[3].realm = "R";
  others[4].authenticationMethod = AuthenticationMethod::NTLM;
  others[5].isProxy = true;
  CredentialStorage storage;
  storage.setCredential(Credential("a", "1", kForSession), base);
  for (const ProtectionSpace& other : others) {
    EXPECT_NE(other, base);
    EXPECT_EQ(storage.credentialsForProtectionSpace(other), Credentials{});
  }
}

TEST(CredentialStorage, ForgetsExactlyTheOneThatIsGiven) {
  CredentialStorage storage;
  const Credential right("a", "right", kForSession);
  storage.setCredential(right, spaceOf("r"));
  storage.removeCredential(Credential("a", "wrong", kForSession), spaceOf("r"));
  storage.removeCredential(Credential("b", "right", kForSession), spaceOf("r"));
  storage.removeCredential(right, spaceOf("nobody"));
  EXPECT_EQ(storage.credentialsForProtectionSpace(spaceOf("r")), Credentials{right});
  storage.removeCredential(right, spaceOf("r"));
  EXPECT_EQ(storage.credentialsForProtectionSpace(spaceOf("r")), Credentials{});
}

struct RecordingSender final : AuthenticationChallengeSender {
  void useCredential(const Credential& credential, const AuthenticationChallenge& challenge) override {
    answers.push_back("use " + credential.user() + " for " + challenge.protectionSpace().realm);
  }
  void cancelAuthenticationChallenge(const AuthenticationChallenge&) override {
    answers.emplace_back("cancel");
  }

  std::vector<std::string> answers;
};

std::vector<std::string> tracedLines;

TEST(AuthenticationChallenge, IsAnsweredOnce) {
  const auto sender = std::make_shared<RecordingSender>();
  AuthenticationChallenge used(spaceOf("r"), 2, sender);
  EXPECT_EQ(used.previousFailureCount(), 2);
  EXPECT_EQ(used.protectionSpace(), spaceOf("r"));
  AuthenticationChallenge cancelled(spaceOf("r"), 0, sender);
  tracedLines.clear();
  setTraceSink([](TraceLevel, std::string_view text) { tracedLines.emplace_back(text); });
  used.useCredential(Credential("a", "secret", kNotKept));
  used.cancel();
  used.useCredential(Credential("b", "secret", kNotKept));
  cancelled.cancel();
  cancelled.useCredential(Credential("c", "secret", kNotKept));
  setTraceSink(nullptr);
  EXPECT_EQ(sender->answers, (std::vector<std::string>{"use a for r", "cancel"}));
  ASSERT_EQ(tracedLines.size(), 3U) << "each answer too many leaves a line";
  for (const std::string& line : tracedLines) {
    EXPECT_NE(line.find("host"), std::string::npos);
    EXPECT_EQ(line.find("secret"), std::string::npos);
  }
}

TEST(AuthenticationChallenge, HasOneWinnerAmongManyThreads) {
  const auto sender = std::make_shared<RecordingSender>();
  AuthenticationChallenge challenge(spaceOf("r"), 0, sender);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&challenge, i] {
      i % 2 == 0 ? challenge.cancel() : challenge.useCredential(Credential("a", "b", kNotKept));
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(sender->answers.size(), 1U);
}

TEST(URLCredential, IsWhatStandsInTheURL) {
  struct Case {
    const char* url;
    const char* without;
    std::optional<Credential> credential;
  };
  const std::vector<Case> cases = {
      {"http://host/p?q#f", "http://host/p?q#f", std::nullopt},
      {"http://user:pass@host:81/p", "http://host:81/p", Credential("user", "pass", kNotKept)},
      {"http://us%20er:p%40%c3%a4@host", "http://host", Credential("us er", "p@\xc3\xa4", kNotKept)},
      {"http://user:@host/", "http://host/", Credential("user", "", kNotKept)},
      {"http://user:a:b@host?x@y", "http://host?x@y", Credential("user", "a:b", kNotKept)},
      {"http://user@host/", "http://host/", std::nullopt},
      {"http://:pass@host/", "http://host/", std::nullopt},
      {"http://@host/a@b", "http://host/a@b", std::nullopt},
      {"http://host/a@b", "http://host/a@b", std::nullopt},
      {"http://host?a@b", "http://host?a@b", std::nullopt},
      {"path:p//x@y", "path:p//x@y", std::nullopt},
      {"/p?x//y@z", "/p?x//y@z", std::nullopt},
      {"http://us%00er:p@host/", "http://host/", std::nullopt},
      {"http://user:p%0d%0aX@host/", "http://host/", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = URL::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(textWithoutUserInfo(*url), c.without) << c.url;
    EXPECT_EQ(credentialOfURL(*url), c.credential) << c.url;
  }
}

using Step = Authentication::Step;

Authentication authenticationFor(const char* url) {
  return Authentication(*URL::parse(url));
}

TEST(Authentication, CountsRefusalsInARowForOneSpace) {
  Authentication load = authenticationFor("http://host/");
  EXPECT_FALSE(load.authorization());
  EXPECT_EQ(load.challenged(spaceOf("r")), Step::Ask);
  EXPECT_EQ(load.previousFailureCount(), 0);
  load.use(Credential("a", "1", kNotKept));
  ASSERT_TRUE(load.authorization());
  EXPECT_EQ(load.authorization()->space, spaceOf("r"));
  for (int failures = 1; failures < 4; ++failures) {
    EXPECT_EQ(load.challenged(spaceOf("r")), Step::Ask);
    EXPECT_EQ(load.previousFailureCount(), failures);
    EXPECT_FALSE(load.authorization()) << "what was refused is not sent again";
    load.use(Credential("a", "2", kNotKept));
  }
  EXPECT_EQ(load.challenged(spaceOf("other")), Step::Ask);
  EXPECT_EQ(load.previousFailureCount(), 0);
}

TEST(Authentication, HasAnEnd) {
  Authentication load = authenticationFor("http://host/");
  for (int i = 0; i < kChallengeLimit; ++i) {
    ASSERT_EQ(load.challenged(spaceOf(std::to_string(i).c_str())), Step::Ask);
    load.use(Credential("a", "1", kNotKept));
  }
  EXPECT_EQ(load.challenged(spaceOf("one more")), Step::TooMany);
}

TEST(Authentication, TakesTheURLsCredentialOnceAndOnlyWhenAsked) {
  Authentication load = authenticationFor("http://user:pass@host/");
  EXPECT_FALSE(load.authorization());
  EXPECT_EQ(load.challenged(spaceOf("r")), Step::Resend);
  EXPECT_EQ(load.authorization()->credential, Credential("user", "pass", kNotKept));
  EXPECT_EQ(load.challenged(spaceOf("r")), Step::Ask);
  EXPECT_EQ(load.previousFailureCount(), 1);
  load.use(Credential("a", "1", kNotKept));
  EXPECT_EQ(load.challenged(spaceOf("other")), Step::Ask);
}

TEST(Authentication, DoesNotGiveTheURLsCredentialToProxiesOrUnknownSchemes) {
  ProtectionSpace proxy = spaceOf("r");
  proxy.isProxy = true;
  EXPECT_EQ(authenticationFor("http://user:pass@host/").challenged(proxy), Step::Ask);
  for (const auto method : {AuthenticationMethod::HTTPDigest, AuthenticationMethod::Negotiate}) {
    ProtectionSpace space = spaceOf("r");
    space.authenticationMethod = method;
    EXPECT_EQ(authenticationFor("http://user:pass@host/").challenged(space), Step::Ask);
  }
  ProtectionSpace ntlm = spaceOf("");
  ntlm.authenticationMethod = AuthenticationMethod::NTLM;
  EXPECT_EQ(authenticationFor("http://user:pass@host/").challenged(ntlm), Step::Resend);
}

TEST(Authentication, SendsNothingBehindARedirectUnlessTheSameSpaceAsksAgain) {
  Authentication load = authenticationFor("http://user:pass@host/");
  load.challenged(spaceOf("r"));
  load.challenged(spaceOf("r"));
  load.use(Credential("a", "1", kNotKept));

  load.redirected(*URL::parse("http://host/next"));
  EXPECT_FALSE(load.authorization());
  EXPECT_EQ(load.challenged(spaceOf("other")), Step::Ask) << "another realm";
  EXPECT_FALSE(load.authorization());
  EXPECT_EQ(load.challenged(spaceOf("r")), Step::Resend);
  EXPECT_EQ(load.authorization()->credential, Credential("a", "1", kNotKept));
  EXPECT_EQ(load.challenged(spaceOf("r")), Step::Ask) << "it was refused this time";
  EXPECT_EQ(load.previousFailureCount(), 1);
}

TEST(Authentication, DoesNotCarryTheFirstURLsCredentialOn) {
  Authentication load = authenticationFor("http://user:pass@host/");
  load.redirected(*URL::parse("http://other/"));
  ProtectionSpace other = spaceOf("r");
  other.host = "other";
  EXPECT_EQ(load.challenged(other), Step::Ask);
}

}  // namespace
}  // namespace foundation
