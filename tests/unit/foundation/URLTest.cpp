#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/url/URL.h"

using foundation::URL;

namespace {

TEST(URL, AcceptsWhatTheGrammarAllows) {
  for (const char* text : {"http://example.org",
                           "http://example.org/",
                           "https://example.org:8443/a/b?x=1&y=2#frag",
                           "http://[::1]:8080/",
                           "http://[2001:db8::7]/",
                           "http://[::ffff:192.0.2.1]/",
                           "http://[v1.a:b]/",
                           "http://user:pw@example.org/",
                           "http://127.0.0.1:80/%41%2f",
                           "http://example.org/a;b=c/(x)/!$&'*+,=:@",
                           "file:///etc/hosts",
                           "mailto:a@b.c",
                           "",
                           "relative/path",
                           "/absolute",
                           "//host/only",
                           "?query",
                           "#fragment",
                           "http://",
                           "http:",
                           "x-y+z.1:opaque",
                           "http://h:/",
                           "http://h?q",
                           "http://h#f",
                           "./a:b"}) {
    const auto url = URL::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->absoluteString(), text);
  }
}

TEST(URL, RefusesWhatItDoesNot) {
  const std::vector<std::string> texts = {"http://example.org/a b",
                                          " http://example.org/",
                                          "http://example.org/ ",
                                          "http://example.org/\t",
                                          "http://example.org/\n",
                                          "http://example.org/\xc3\xa4",
                                          "http://example.org/%",
                                          "http://example.org/%4",
                                          "http://example.org/%zz",
                                          "http://exa mple.org/",
                                          "http://example.org:8o/",
                                          "http://example.org:65536/",
                                          "http://example.org:99999999999/",
                                          "http://[::1/",
                                          "http://[::1]x/",
                                          "http://[1:2:3]/",
                                          "http://[::1::2]/",
                                          "http://[12345::]/",
                                          "http://[]/",
                                          "http://a@b@c/",
                                          "http://example.org/<x>",
                                          "http://example.org/\"",
                                          "http://example.org/{}",
                                          "http://example.org/|",
                                          "http://example.org\\@evil/",
                                          "http://example.org/^",
                                          "http://example.org/`",
                                          "1http://x/",
                                          ":x",
                                          "http://x/#a#b",
                                          "ht\ttp://x/",
                                          std::string("http://x/\0y", 11),
                                          "http://h:-1/",
                                          "http://[::1.2.3]/",
                                          "http://[v.x]/",
                                          "http://h/\x7f"};
  for (const std::string& text : texts) {
    EXPECT_FALSE(URL::parse(text)) << text;
  }
}

TEST(URL, TakesItsPartsApart) {
  const auto url = URL::parse("HTTPS://User:Secret@Example.ORG:8443/A/b?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "example.org");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/A/b");
  EXPECT_EQ(url->userInfo(), "User:Secret");
  EXPECT_TRUE(url->isHTTP());
}

TEST(URL, KnowsTheDefaultPorts) {
  EXPECT_EQ(URL::parse("http://h/")->port(), 80);
  EXPECT_EQ(URL::parse("https://h/")->port(), 443);
  EXPECT_EQ(URL::parse("http://h:/")->port(), 80);
  EXPECT_EQ(URL::parse("other://h/")->port(), 0);
  EXPECT_EQ(URL::parse("http://[::1]:81/")->port(), 81);
  EXPECT_EQ(URL::parse("http://[::1]/")->host(), "[::1]");
}

TEST(URL, RelativeReferencesHaveNoScheme) {
  for (const char* text : {"", "a/b", "/a", "//h/a", "?q", "#f"}) {
    EXPECT_EQ(URL::parse(text)->scheme(), "") << text;
    EXPECT_FALSE(URL::parse(text)->isHTTP()) << text;
  }
  EXPECT_FALSE(URL::parse("http:///path")->isHTTP());
}

TEST(URL, ComparesOrigins) {
  const auto same = [](const char* a, const char* b) { return URL::parse(a)->hasSameOrigin(*URL::parse(b)); };
  EXPECT_TRUE(same("http://h/a", "http://h:80/b"));
  EXPECT_TRUE(same("https://H/a", "https://h:443/"));
  EXPECT_FALSE(same("http://h/", "https://h/"));
  EXPECT_FALSE(same("http://h/", "http://h:81/"));
  EXPECT_FALSE(same("http://h/", "http://h.example/"));
}

}  // namespace
