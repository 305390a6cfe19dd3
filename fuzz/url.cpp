// URLs as hosts and servers give them, one for each line of the input. Which ones are taken, and what they consist
// of, is told a second time by the grammar of RFC 3986, as a regular expression.

#include "foundation/url/URL.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/url/loader/URLCredential.h"
#include "fuzz/Input.h"
#include "fuzz/Require.h"
#include "httpPool/TracedUrl.h"

namespace {

using foundation::URL;

/// unreserved / pct-encoded / sub-delims / one of `more`, any number of them.
std::string characters(const std::string& more) {
  return "(?:[-._~A-Za-z0-9!$&'()*+,;=" + more + "]|%[0-9A-Fa-f]{2})*+";
}

std::string ipLiteral() {
  const std::string octet = "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])";
  const std::string h16 = "[0-9A-Fa-f]{1,4}";
  const std::string ls32 = "(?:" + h16 + ":" + h16 + "|" + octet + "(?:\\." + octet + "){3})";
  const auto upTo = [&](int count) {
    return "(?:(?:" + h16 + ":){0," + std::to_string(count) + "}" + h16 + ")?";
  };
  const auto groups = [&](int count) { return "(?:" + h16 + ":){" + std::to_string(count) + "}"; };
  std::string text = groups(6) + ls32 + "|::" + groups(5) + ls32 + "|(?:" + h16 + ")?::" + groups(4) + ls32;
  for (int count = 1; count <= 4; ++count) {
    text += "|" + upTo(count) + "::" + groups(4 - count) + ls32;
  }
  text += "|" + upTo(5) + "::" + h16 + "|" + upTo(6) + "::";
  return "\\[(?:" + text + "|[vV][0-9A-Fa-f]+\\.[-._~A-Za-z0-9!$&'()*+,;=:]+)\\]";
}

std::string reference() {
  const std::string path = characters(":@/");
  return "\\A(?:(?<scheme>[A-Za-z][-+.A-Za-z0-9]*):)?"
         "(?://(?:(?<user>" +
         characters(":") + ")@)?(?<host>" + ipLiteral() + "|" + characters("") +
         ")(?::(?<port>[0-9]*))?(?<path>(?:/" + path +
         ")?)"
         "|(?!//)(?(scheme)|(?![^/?#]*:))(?<path>" +
         path +
         "))"
         "(?:\\?" +
         characters(":@/?") + ")?(?:#" + characters(":@/?") + ")?\\z";
}

std::string lowerCased(std::string text) {
  for (char& c : text) {
    c = g_ascii_tolower(c);
  }
  return text;
}

/// The grammar's opinion.
struct Reading {
  bool isReference = false;
  std::string scheme;
  std::string user;
  std::string host;
  std::string port;
  std::string path;

  explicit Reading(std::string_view text) {
    static GRegex* const regex =
        g_regex_new(reference().c_str(),
                    static_cast<GRegexCompileFlags>(G_REGEX_RAW | G_REGEX_OPTIMIZE | G_REGEX_DUPNAMES),
                    static_cast<GRegexMatchFlags>(0), nullptr);
    require(regex != nullptr);
    GMatchInfo* match = nullptr;
    isReference = g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0,
                                     static_cast<GRegexMatchFlags>(0), &match, nullptr) != FALSE;
    if (isReference) {
      scheme = lowerCased(group(match, "scheme"));
      user = group(match, "user");
      host = lowerCased(group(match, "host"));
      port = group(match, "port");
      path = group(match, "path");
    }
    g_match_info_unref(match);
  }

  static std::string group(const GMatchInfo* match, const char* name) {
    gchar* text = g_match_info_fetch_named(match, name);
    const std::string copy(text != nullptr ? text : "");
    g_free(text);
    return copy;
  }

  /// -1: too large for one.
  int portNumber() const {
    const std::size_t first = port.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "" : port.substr(first);
    if (digits.empty()) {
      return scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
    }
    const long value = digits.size() > 5 ? 65536 : std::strtol(digits.c_str(), nullptr, 10);
    return value > 65535 ? -1 : static_cast<int>(value);
  }
};

void checkReading(std::string_view text, const std::optional<URL>& url) {
  constexpr std::size_t kLongestComparison = 4096;
  if (text.size() > kLongestComparison) {
    return;
  }
  const Reading reading(text);
  require(url.has_value() == (reading.isReference && reading.portNumber() >= 0));
  if (url) {
    require(url->scheme() == reading.scheme && url->userInfo() == reading.user);
    require(url->host() == reading.host && url->path() == reading.path);
    require(url->port() == reading.portNumber());
  }
}

void checkAgain(std::string_view text, const URL& url) {
  require(url.absoluteString() == text);
  const auto again = URL::parse(url.absoluteString());
  require(again && again->absoluteString() == url.absoluteString() && again->hasSameOrigin(url));
  require(again->userInfo() == url.userInfo() && again->path() == url.path());
  require(!url.isHTTP() || (!url.host().empty() && url.port() != 0));
}

/// What proxies and challenges see, and what the server sees.
void checkUserInfo(const URL& url) {
  const auto without = URL::parse(foundation::textWithoutUserInfo(url));
  require(without && without->userInfo().empty() && without->hasSameOrigin(url));
  require(without->path() == url.path());
  const std::string& text = url.absoluteString();
  const std::size_t length = url.userInfo().size() + (without->absoluteString() == text ? 0 : 1);
  require(without->absoluteString().size() + length == text.size());
  if (const auto credential = foundation::credentialOfURL(url)) {
    require(!credential->user().empty() && !url.userInfo().empty());
  }
}

/// A trace line shows the URL without its password, and nothing else is missing.
void checkTraced(const URL& url) {
  if (url.host().empty()) {
    return;  // Who would be asked for it? What looks like one may be hidden.
  }
  const std::size_t colon = url.userInfo().find(':');
  std::string expected = url.absoluteString();
  if (colon != std::string::npos) {
    const std::size_t begin = expected.find("//") + 2 + colon + 1;
    expected.replace(begin, url.userInfo().size() - colon - 1, "***");
  }
  require(UrlWithoutPassword(url.absoluteString()) == expected);
}

/// Whatever a password consists of, nothing of it is shown; unless it makes another URL of it.
void checkTracedPassword(std::string_view password) {
  const std::string text = "http://user:" + std::string(password) + "@host";
  const auto url = URL::parse(text);
  if (!url || url->userInfo().size() == password.size() + 5) {
    require(UrlWithoutPassword(text) == "http://user:***@host");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<URL> previous;
  for (const std::string_view line : linesOf(textOf(data, size))) {
    auto url = URL::parse(line);
    checkReading(line, url);
    checkTracedPassword(line);
    if (!url) {
      continue;
    }
    checkAgain(line, *url);
    checkUserInfo(*url);
    checkTraced(*url);
    require(!previous || previous->hasSameOrigin(*url) == url->hasSameOrigin(*previous));
    previous = std::move(url);
  }
  return 0;
}
