// Challenges as a connection's delegate meets them, against servers that do just what each case needs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/url/CredentialStorage.h"
#include "tests/integration/RecordingDelegate.h"
#include "tests/support/CertificateAuthority.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RawServer.h"

using foundation::AuthenticationChallenge;
using foundation::AuthenticationMethod;
using foundation::Credential;
using foundation::CredentialPersistence;
using foundation::CredentialStorage;
using foundation::ProtectionSpace;
using test::RawServer;
using test::RecordingDelegate;
using test::requestFor;
using Events = std::vector<std::string>;

namespace {

const Credential kAlice("alice", "wonder land", CredentialPersistence::None);
constexpr const char* kAliceBasic = "Authorization: Basic YWxpY2U6d29uZGVyIGxhbmQ=\r\n";
constexpr const char* kDone = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nin";

std::string refusal(const std::string& offer, const std::string& body = "no") {
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + offer +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool has(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line) != std::string::npos;
}

/// Answers each request of each connection by its head, and keeps the connection.
RawServer::Script answering(std::function<std::string(const std::string& head)> answer) {
  return [answer](RawServer::Connection& connection) {
    for (std::string head = connection.readRequest(); !head.empty(); head = connection.readRequest()) {
      connection.send(answer(head));
    }
  };
}

RawServer::Script demandingBasic(std::string realm = "r") {
  return answering([realm](const std::string& head) {
    return has(head, kAliceBasic) ? kDone : refusal("Basic realm=\"" + realm + "\"");
  });
}

RecordingDelegate load(
    const foundation::URLRequest& request, std::function<void(AuthenticationChallenge&)> onChallenge,
    const std::function<void(RecordingDelegate&)>& prepare = [](RecordingDelegate&) {}) {
  test::Turner turner;
  RecordingDelegate delegate;
  delegate.onChallenge = std::move(onChallenge);
  prepare(delegate);
  foundation::URLConnection connection(request, delegate);
  turner.until([&] { return delegate.ended; });
  return delegate;
}

std::function<void(AuthenticationChallenge&)> with(const Credential& credential) {
  return [credential](AuthenticationChallenge& challenge) { challenge.useCredential(credential); };
}

std::vector<Credential> storedFor(const AuthenticationChallenge& challenge) {
  return CredentialStorage::sharedCredentialStorage().credentialsForProtectionSpace(
      challenge.protectionSpace());
}

TEST(URLConnectionChallenge, IsMetOnTheSameConnection) {
  RawServer server(demandingBasic());
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "response 200", "data", "finish"}));
  EXPECT_EQ(got.body, "in");
  EXPECT_EQ(server.connections(), 1) << "the challenge's body was not read to its end";
  const ProtectionSpace& space = got.challenges.front()->protectionSpace();
  EXPECT_EQ(space, (ProtectionSpace{.host = "127.0.0.1",
                                    .port = static_cast<std::uint16_t>(server.port()),
                                    .protocol = "http",
                                    .realm = "r",
                                    .authenticationMethod = AuthenticationMethod::HTTPBasic,
                                    .isProxy = false}));
}

TEST(URLConnectionChallenge, NobodyMeetsIsTheAnswerWithItsBody) {
  RawServer server(demandingBasic());
  const RecordingDelegate got = test::fetch(server.url("/"));
  EXPECT_EQ(got.events, (Events{"response 401", "data", "finish"}));
  EXPECT_EQ(got.body, "no");

  RawServer empty(answering([](const std::string&) { return refusal("NTLM", ""); }));
  EXPECT_EQ(test::fetch(empty.url("/")).events, (Events{"response 401", "finish"}));

  const std::string large(300'000, 'x');
  RawServer much(answering([&](const std::string&) { return refusal("NTLM", large); }));
  EXPECT_EQ(test::fetch(much.url("/")).body, large);
}

TEST(URLConnectionChallenge, OfNoKnownSchemeIsTheAnswer) {
  for (const char* offer : {"Bearer realm=\"x\"", "", "\"", "realm=\"Basic\""}) {
    RawServer server(answering([&](const std::string&) { return refusal(offer); }));
    EXPECT_EQ(load(requestFor(server.url("/")), with(kAlice)).events,
              (Events{"response 401", "data", "finish"}))
        << offer;
  }
  RawServer bare(answering([](const std::string&) {
    return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nProxy-Authenticate: Basic realm=x\r\n\r\n";
  }));
  EXPECT_EQ(load(requestFor(bare.url("/")), with(kAlice)).events, (Events{"response 401", "finish"}));
}

TEST(URLConnectionChallenge, CancelledFailsTheLoad) {
  for (const std::string& body : {std::string(), std::string("no"), std::string(200'000, 'x')}) {
    RawServer server(answering([&](const std::string&) { return refusal("Basic realm=r", body); }));
    const RecordingDelegate got =
        load(requestFor(server.url("/")), [](AuthenticationChallenge& challenge) { challenge.cancel(); });
    EXPECT_EQ(got.events, (Events{"challenge 0", "fail -1012"}));
  }
}

TEST(URLConnectionChallenge, CountsWhatWasRefused) {
  RawServer server(demandingBasic());
  const RecordingDelegate got = load(requestFor(server.url("/")), [](AuthenticationChallenge& challenge) {
    challenge.useCredential(challenge.previousFailureCount() < 3
                                ? Credential("alice", "wrong", CredentialPersistence::None)
                                : kAlice);
  });
  EXPECT_EQ(got.events, (Events{"challenge 0", "challenge 1", "challenge 2", "challenge 3", "response 200",
                                "data", "finish"}));
  EXPECT_EQ(got.storageQuestions, 1);
}

TEST(URLConnectionChallenge, MayBeAnsweredLaterFromAnotherThread) {
  RawServer server(demandingBasic());
  test::Turner turner;
  RecordingDelegate delegate;
  delegate.onChallenge = [](AuthenticationChallenge&) {};
  foundation::URLConnection connection(requestFor(server.url("/")), delegate);
  ASSERT_TRUE(turner.until([&] { return !delegate.challenges.empty(); }));
  for (int i = 0; i < 50; ++i) {
    turner.pass();
  }
  EXPECT_EQ(delegate.events, Events{"challenge 0"});
  std::thread([&] { delegate.challenges.front()->useCredential(kAlice); }).join();
  EXPECT_TRUE(turner.until([&] { return delegate.ended; }));
  EXPECT_EQ(delegate.body, "in");
}

TEST(URLConnectionChallenge, TheTimeOfThoseWhoAreAskedIsNotIdleTime) {
  setenv("ZEP_URL_TIMEOUT_MS", "300", 1);
  struct Slow : RecordingDelegate {
    bool connectionCanAuthenticateAgainstProtectionSpace(foundation::URLConnection& connection,
                                                         const ProtectionSpace& space) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(900));  // three times the limit
      return RecordingDelegate::connectionCanAuthenticateAgainstProtectionSpace(connection, space);
    }
  };
  // The body does not come to its end meanwhile.
  RawServer server(answering([](const std::string& head) {
    return has(head, kAliceBasic)
               ? kDone
               : "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=r\r\nContent-Length: 9\r\n\r\nno";
  }));
  test::Turner turner;
  Slow delegate;
  delegate.onChallenge = [](AuthenticationChallenge& challenge) {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    challenge.useCredential(kAlice);
  };
  foundation::URLConnection connection(requestFor(server.url("/")), delegate);
  ASSERT_TRUE(turner.until([&] { return delegate.ended; }));
  EXPECT_EQ(delegate.events, (Events{"challenge 0", "response 200", "data", "finish"}));
}

TEST(URLConnectionChallenge, AnsweredAfterTheCancelOfItsConnectionDoesNothing) {
  RawServer server(demandingBasic());
  test::Turner turner;
  RecordingDelegate delegate;
  delegate.onChallenge = [](AuthenticationChallenge&) {};
  {
    foundation::URLConnection connection(requestFor(server.url("/")), delegate);
    ASSERT_TRUE(turner.until([&] { return !delegate.challenges.empty(); }));
  }
  delegate.challenges.front()->useCredential(Credential("a", "b", CredentialPersistence::ForSession));
  EXPECT_EQ(storedFor(*delegate.challenges.front()).size(), 0U);
  RecordingDelegate other;
  other.onChallenge = with(kAlice);
  foundation::URLConnection connection(requestFor(server.url("/")), other);
  EXPECT_TRUE(turner.until([&] { return other.ended; })) << "the loader has come by since";
  EXPECT_EQ(other.body, "in");
  EXPECT_EQ(delegate.events, Events{"challenge 0"});
}

TEST(URLConnectionChallenge, MayEndItsConnectionWithEachQuestion) {
  RawServer server(demandingBasic());
  struct Ending : RecordingDelegate {
    foundation::URLConnection* own = nullptr;
    int endAt = 0;
    int questions = 0;
    void count() {
      if (questions++ == endAt) {
        own->cancel();
      }
    }
    bool connectionShouldUseCredentialStorage(foundation::URLConnection&) override {
      count();
      return true;
    }
    bool connectionCanAuthenticateAgainstProtectionSpace(foundation::URLConnection&,
                                                         const ProtectionSpace&) override {
      count();
      return true;
    }
  };
  for (int endAt = 0; endAt < 3; ++endAt) {
    test::Turner turner;
    Ending delegate;
    delegate.endAt = endAt;
    delegate.onChallenge = [&](AuthenticationChallenge& challenge) {
      delegate.count();
      challenge.useCredential(Credential("a", "b", CredentialPersistence::ForSession));
    };
    foundation::URLConnection connection(requestFor(server.url("/")), delegate);
    delegate.own = &connection;
    ASSERT_TRUE(turner.until([&] { return delegate.questions > endAt; }));
    for (int i = 0; i < 20; ++i) {
      turner.pass();
    }
    EXPECT_EQ(delegate.questions, endAt + 1);
    EXPECT_EQ(delegate.events.size(), endAt == 2 ? 1U : 0U);
    for (const auto& challenge : delegate.challenges) {
      EXPECT_EQ(storedFor(*challenge).size(), 0U);
    }
  }
}

TEST(URLConnectionChallenge, KeepsACredentialAsItsPersistenceSaysAndTheDelegateWants) {
  const Credential forSession("alice", "wonder land", CredentialPersistence::ForSession);
  RawServer server(demandingBasic("kept"));
  RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(storedFor(*got.challenges.front()).size(), 0U);
  got = load(requestFor(server.url("/")), with(forSession),
             [](RecordingDelegate& delegate) { delegate.usesStorage = false; });
  EXPECT_EQ(got.body, "in");
  EXPECT_EQ(storedFor(*got.challenges.front()).size(), 0U);
  got = load(requestFor(server.url("/")), with(forSession));
  EXPECT_EQ(storedFor(*got.challenges.front()), std::vector<Credential>{forSession});
  CredentialStorage::sharedCredentialStorage().removeCredential(forSession,
                                                                got.challenges.front()->protectionSpace());
}

TEST(URLConnectionChallenge, SendsTheBodyWholeAgain) {
  std::atomic<int> wholeBodies = 0;
  RawServer server([&](RawServer::Connection& connection) {
    for (std::string head = connection.readRequest(); !head.empty(); head = connection.readRequest()) {
      if (connection.read(300'000) == std::string(300'000, 'b')) {
        ++wholeBodies;
      }
      connection.send(has(head, kAliceBasic) ? kDone : refusal("Basic realm=r"));
    }
  });
  foundation::URLRequest request = requestFor(server.url("/"));
  request.setHTTPMethod("POST");
  request.setHTTPBody(std::make_shared<foundation::Data>(std::string(300'000, 'b')));
  EXPECT_EQ(load(request, with(kAlice)).body, "in");
  EXPECT_EQ(wholeBodies, 2);
}

TEST(URLConnectionChallenge, ReplacesTheAuthorizationThatTheHostHadSet) {
  std::vector<std::string> heads;
  RawServer server(answering([&](const std::string& head) {
    heads.push_back(head);
    return has(head, kAliceBasic) ? kDone : refusal("Basic realm=r");
  }));
  foundation::URLRequest request = requestFor(server.url("/"));
  request.setValueForHTTPHeaderField("Bearer own", "Authorization");
  EXPECT_EQ(load(request, with(kAlice)).body, "in");
  ASSERT_EQ(heads.size(), 2U);
  EXPECT_TRUE(has(heads[0], "Authorization: Bearer own\r\n"));
  EXPECT_EQ(heads[1].find("Bearer"), std::string::npos);
}

TEST(URLConnectionChallenge, OfAProxyIsToldAsSuchAndCannotBeMet) {
  RawServer server(answering([](const std::string&) {
    return "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 2\r\n\r\nno";
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "fail -1013"}));
  EXPECT_TRUE(got.challenges.front()->protectionSpace().isProxy);
  EXPECT_EQ(got.challenges.front()->protectionSpace().realm, "p");
  EXPECT_EQ(test::fetch(server.url("/")).events, (Events{"response 407", "data", "finish"}));
}

TEST(URLConnectionChallenge, OfASchemeThatCannotBeMetFailsWhenItIsTried) {
  for (const char* offer : {"Digest realm=d, nonce=n", "Negotiate"}) {
    RawServer server(answering([&](const std::string&) { return refusal(offer); }));
    EXPECT_EQ(load(requestFor(server.url("/")), with(kAlice)).events, (Events{"challenge 0", "fail -1013"}));
  }
  RawServer server(demandingBasic());
  EXPECT_EQ(load(requestFor(server.url("/")),
                 with(Credential("a", std::string("b\0c", 3), CredentialPersistence::None)))
                .events,
            (Events{"challenge 0", "fail -1013"}));
}

TEST(URLConnectionChallenge, ComesNoMoreThanFiftyTimes) {
  std::atomic<int> realm = 0;
  RawServer server(answering(
      [&](const std::string&) { return refusal("Basic realm=\"" + std::to_string(++realm) + "\""); }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.challenges.size(), 50U);
  EXPECT_EQ(got.events.back(), "fail -1013");
}

// --- Bodies of challenges that do not end. ---

TEST(URLConnectionChallenge, WithAHugeBodyIsAnsweredOnAnotherConnection) {
  RawServer server([](RawServer::Connection& connection) {
    const std::string head = connection.readRequest();
    if (has(head, kAliceBasic)) {
      connection.send(kDone);
      return;
    }
    connection.send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=r\r\n\r\n");
    while (connection.send(std::string(65536, 'x'))) {
    }
  });
  EXPECT_EQ(load(requestFor(server.url("/")), with(kAlice)).body, "in");
}

TEST(URLConnectionChallenge, WithABodyThatNeverEndsIsAnswered) {
  for (const bool drips : {false, true}) {
    std::atomic<bool> over = false;
    RawServer server([&](RawServer::Connection& connection) {
      const std::string head = connection.readRequest();
      if (has(head, kAliceBasic)) {
        connection.send(kDone);
        return;
      }
      connection.send(
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=r\r\nContent-Length: 60000\r\n\r\n");
      while (drips && !over && connection.send("x")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      connection.readToEnd();
    });
    EXPECT_EQ(load(requestFor(server.url("/")), with(kAlice)).body, "in") << (drips ? "drips" : "silent");
    over = true;
  }
}

// --- Redirects: a credential stays where it was meant for. ---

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
  EXPECT_EQ(test::fetch(url).events, (Events{"redirect 302", "response 401", "data", "finish"}));
  EXPECT_EQ(withAuthorization, 0);
}

// --- NTLM, as far as no real acceptor would go. ---

/// A challenge message of the acceptor: signature, type 2, an empty target, flags, eight bytes of challenge.
constexpr const char* kType2 = "TlRMTVNTUAACAAAAAAAAADAAAAABAoAAASNFZ4mrze8AAAAAAAAAAAAAAAAwAAAA";

int typeOf(const std::string& head) {
  const std::string label = "\r\nAuthorization: NTLM TlRMTVNTUAA";
  const std::size_t at = head.find(label);
  return at == std::string::npos          ? 0
         : head[at + label.size()] == 'B' ? 1
         : head[at + label.size()] == 'D' ? 3
                                          : -1;
}

TEST(URLConnectionChallenge, AnNtlmExchangeIsOneChallenge) {
  std::vector<int> types;
  RawServer server(answering([&](const std::string& head) {
    types.push_back(typeOf(head));
    return types.back() == 3 ? kDone : refusal(types.back() == 1 ? std::string("NTLM ") + kType2 : "NTLM");
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "response 200", "data", "finish"}));
  EXPECT_EQ(types, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(got.challenges.front()->protectionSpace().authenticationMethod, AuthenticationMethod::NTLM);
}

TEST(URLConnectionChallenge, ARefusedNtlmExchangeIsAFurtherChallenge) {
  for (const std::string body : {"", "refused"}) {
    RawServer server(answering([&](const std::string& head) {
      return refusal(typeOf(head) == 1 ? std::string("NTLM ") + kType2 : "NTLM", body);
    }));
    const RecordingDelegate got = load(requestFor(server.url("/")), [](AuthenticationChallenge& challenge) {
      challenge.previousFailureCount() < 2 ? challenge.useCredential(kAlice) : challenge.cancel();
    });
    EXPECT_EQ(got.events, (Events{"challenge 0", "challenge 1", "challenge 2", "fail -1012"})) << body;
  }
}

TEST(URLConnectionChallenge, ARefusedNtlmExchangeThatNobodyMeetsIsTheAnswer) {
  struct OnceOnly : RecordingDelegate {
    bool connectionCanAuthenticateAgainstProtectionSpace(foundation::URLConnection&,
                                                         const ProtectionSpace&) override {
      return challenges.empty();
    }
  };
  for (const std::string body : {"", "refused"}) {
    RawServer server(answering([&](const std::string& head) {
      return refusal(typeOf(head) == 1 ? std::string("NTLM ") + kType2 : "NTLM", body);
    }));
    test::Turner turner;
    OnceOnly delegate;
    delegate.onChallenge = with(kAlice);
    foundation::URLConnection connection(requestFor(server.url("/")), delegate);
    ASSERT_TRUE(turner.until([&] { return delegate.ended; }));
    EXPECT_EQ(delegate.events, body.empty() ? (Events{"challenge 0", "response 401", "finish"})
                                            : (Events{"challenge 0", "response 401", "data", "finish"}));
    EXPECT_EQ(delegate.body, body);
  }
}

TEST(URLConnectionChallenge, AnNtlmExchangeThatTheServerNeverBeginsIsAFurtherChallenge) {
  for (const std::string body : {"", "refused"}) {
    std::atomic<int> requests = 0;
    RawServer server(answering([&](const std::string&) {
      ++requests;
      return refusal("NTLM", body);
    }));
    const RecordingDelegate got = load(requestFor(server.url("/")), [](AuthenticationChallenge& challenge) {
      challenge.previousFailureCount() < 2 ? challenge.useCredential(kAlice) : challenge.cancel();
    });
    EXPECT_EQ(got.events, (Events{"challenge 0", "challenge 1", "challenge 2", "fail -1012"})) << body;
    EXPECT_EQ(requests, 5);
  }
}

TEST(URLConnectionChallenge, AnNtlmExchangeWithoutAnEndFails) {
  std::atomic<int> requests = 0;
  RawServer server(answering([&](const std::string& head) {
    ++requests;
    return refusal(typeOf(head) == 0 ? "NTLM" : std::string("NTLM ") + kType2);
  }));
  const RecordingDelegate got = load(requestFor(server.url("/")), with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "fail -1011"}));
  EXPECT_LT(requests, 12);
}

TEST(URLConnectionChallenge, MalformedNtlmMessagesAreRefusals) {
  for (const char* token : {"TlRMTVNTUAAC", "AAAA", "!!!!", "TlRMTVNTUAACAAAA//////////8="}) {
    RawServer server(answering([&](const std::string& head) {
      return refusal(typeOf(head) == 0 ? "NTLM" : std::string("NTLM ") + token);
    }));
    const RecordingDelegate got = load(requestFor(server.url("/")), [](AuthenticationChallenge& challenge) {
      challenge.previousFailureCount() == 0 ? challenge.useCredential(kAlice) : challenge.cancel();
    });
    EXPECT_EQ(got.events, (Events{"challenge 0", "challenge 1", "fail -1012"})) << token;
  }
}

/// curl sends the first message of the exchange without the body; a server that lets that in already gets the
/// request again, whole, and the first answer is nobody's.
TEST(URLConnectionChallenge, AnNtlmServerThatDoesNotInsistGetsTheWholeBody) {
  std::atomic<int> refusals = 0;
  RawServer server([&](RawServer::Connection& connection) {
    for (std::string head = connection.readRequest(); !head.empty(); head = connection.readRequest()) {
      const bool isWhole = has(head, "Content-Length: 4\r\n") && connection.read(4) == "body";
      if (typeOf(head) == 1 || !isWhole) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nempty");
      } else {
        connection.send(++refusals == 1 ? refusal("NTLM") : kDone);
      }
    }
  });
  foundation::URLRequest request = requestFor(server.url("/"));
  request.setHTTPMethod("POST");
  request.setHTTPBody(std::make_shared<foundation::Data>("body"));
  const RecordingDelegate got = load(request, with(kAlice));
  EXPECT_EQ(got.events, (Events{"challenge 0", "response 200", "data", "finish"}));
  EXPECT_EQ(got.body, "in");
}

TEST(URLConnectionChallenge, NtlmGoesOverHttp1WhereHttp2WasSpoken) {
  test::CertificateAuthority authority;
  setenv("SSL_CERT_FILE", authority.rootFile().c_str(), 1);
  const char* location =
      "location = /ntlm { content_by_lua_block {"
      "  ngx.header['WWW-Authenticate'] = 'NTLM' ngx.status = 401 ngx.say('no') } }";
  test::NginxServer server({.certificate = authority.good(), .extraLocations = location});
  const RecordingDelegate got =
      load(requestFor(server.tlsUrl("/ntlm")), [](AuthenticationChallenge& challenge) {
        challenge.previousFailureCount() == 0 ? challenge.useCredential(kAlice) : challenge.cancel();
      });
  EXPECT_EQ(got.events, (Events{"challenge 0", "challenge 1", "fail -1012"}));
  const auto accesses = server.accesses("/ntlm");
  ASSERT_GE(accesses.size(), 2U);
  EXPECT_EQ(accesses[0].protocol, "HTTP/2.0");
  EXPECT_EQ(accesses[1].protocol, "HTTP/1.1");
}

}  // namespace
