#pragma once

// What the tests of challenges have in common: servers that ask, and loads that answer.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/integration/RecordingDelegate.h"
#include "tests/support/RawServer.h"

namespace test {

using Events = std::vector<std::string>;

inline const foundation::Credential kAlice("alice", "wonder land", foundation::CredentialPersistence::None);
inline constexpr const char* kAliceBasic = "Authorization: Basic YWxpY2U6d29uZGVyIGxhbmQ=\r\n";
inline constexpr const char* kDone = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nin";

inline std::string refusal(const std::string& offer, const std::string& body = "no") {
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + offer +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline bool has(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line) != std::string::npos;
}

/// Answers each request of each connection by its head, and keeps the connection.
inline RawServer::Script answering(std::function<std::string(const std::string& head)> answer) {
  return [answer](RawServer::Connection& connection) {
    for (std::string head = connection.readRequest(); !head.empty(); head = connection.readRequest()) {
      connection.send(answer(head));
    }
  };
}

inline RawServer::Script demandingBasic(std::string realm = "r") {
  return answering([realm](const std::string& head) {
    return has(head, kAliceBasic) ? kDone : refusal("Basic realm=\"" + realm + "\"");
  });
}

inline RecordingDelegate load(
    const foundation::URLRequest& request,
    std::function<void(foundation::AuthenticationChallenge&)> onChallenge,
    const std::function<void(RecordingDelegate&)>& prepare = [](RecordingDelegate&) {}) {
  Turner turner;
  RecordingDelegate delegate;
  delegate.onChallenge = std::move(onChallenge);
  prepare(delegate);
  foundation::URLConnection connection(request, delegate);
  turner.until([&] { return delegate.ended; });
  return delegate;
}

inline std::function<void(foundation::AuthenticationChallenge&)> with(
    const foundation::Credential& credential) {
  return
      [credential](foundation::AuthenticationChallenge& challenge) { challenge.useCredential(credential); };
}

}  // namespace test
