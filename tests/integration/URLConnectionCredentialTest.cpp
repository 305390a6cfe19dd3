// Where a credential goes: to whom it was meant for, when that one asks; not behind a redirect, and not unasked.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/integration/Challenges.h"

namespace test {
namespace {

using foundation::Credential;
using foundation::CredentialPersistence;

TEST(URLConnectionChallenge, ACredentialDoesNotFollowToAnotherOrigin) {
  std::atomic<int> withAuthorization = 0;
  RawServer other(answering([&](const std::string& head) {
    withAuthorization += head.find("Authorization:") != std::string::npos;
    return kDone;
  }));
  RawServer server(answering([&](const std::string& head) {
    return has(head, kAliceBasic)
               ? "HTTP/1.1 302 Found\r\nLocation: " + other.url("/") + "\r\nContent-Length: 0\r\n\r\n"
               : refusal("Basic realm=r");
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "redirect 302", "response 200", "data", "finish"}));
  EXPECT_EQ(withAuthorization, 0);
}

TEST(URLConnectionChallenge, TheSameRealmOfAnotherOriginAsksAgain) {
  RawServer other(demandingBasic());
  RawServer server(answering([&](const std::string& head) {
    return has(head, kAliceBasic)
               ? "HTTP/1.1 302 Found\r\nLocation: " + other.url("/") + "\r\nContent-Length: 0\r\n\r\n"
               : refusal("Basic realm=r");
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events,
            (Events{"challenge 0", "redirect 302", "challenge 0", "response 200", "data", "finish"}));
  EXPECT_EQ(got.challenges.back()->protectionSpace().port, other.port());
}

TEST(URLConnectionChallenge, ARedirectWithinTheRealmIsMetWithoutAskingAgain) {
  std::atomic<int> refusals = 0;
  RawServer server(answering([&](const std::string& head) -> std::string {
    if (!has(head, kAliceBasic)) {
      ++refusals;
      return refusal("Basic realm=r");
    }
    return head.starts_with("GET /end ")
               ? kDone
               : "HTTP/1.1 302 Found\r\nLocation: /end\r\nContent-Length: 0\r\n\r\n";
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "redirect 302", "response 200", "data", "finish"}));
  EXPECT_EQ(refusals, 2) << "nothing is sent that was not asked for";
}

// --- User name and password in the URL. ---

TEST(URLConnectionChallenge, TheURLsCredentialIsSentWhenAskedForAndNotBefore) {
  std::vector<std::string> heads;
  RawServer server(answering([&](const std::string& head) {
    heads.push_back(head);
    return has(head, kAliceBasic) ? kDone : refusal("Basic realm=r");
  }));
  const std::string url = "http://alice:wonder%20land@127.0.0.1:" + std::to_string(server.port()) + "/";
  const RecordingDelegate got =
      load(requestFor(url), with(Credential("not", "me", CredentialPersistence::None)));
  EXPECT_EQ(got.events, (Events{"response 200", "data", "finish"}));
  ASSERT_EQ(heads.size(), 2U);
  EXPECT_EQ(heads.front().find("Authorization"), std::string::npos);
  EXPECT_EQ(heads.back().find("alice"), std::string::npos);
}

TEST(URLConnectionChallenge, TheURLsCredentialThatIsRefusedCountsAsAFailure) {
  RawServer server(demandingBasic());
  const std::string url = "http://alice:wrong@127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(load(requestFor(url), with(kAlice)).events,
            (Events{"challenge 1", "response 200", "data", "finish"}));
}

TEST(URLConnectionChallenge, TheURLsCredentialDoesNotFollowToAnotherOrigin) {
  std::atomic<int> withAuthorization = 0;
  RawServer other(answering([&](const std::string& head) {
    withAuthorization += head.find("Authorization:") != std::string::npos;
    return withAuthorization == 0 ? refusal("Basic realm=r") : kDone;
  }));
  RawServer server(answering([&](const std::string&) {
    return "HTTP/1.1 302 Found\r\nLocation: //127.0.0.1:" + std::to_string(other.port()) +
           "/\r\nContent-Length: 0\r\n\r\n";
  }));
  const std::string url = "http://alice:wonder%20land@127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(fetch(url).events, (Events{"redirect 302", "response 401", "data", "finish"}));
  EXPECT_EQ(withAuthorization, 0);
}

}  // namespace
}  // namespace test
