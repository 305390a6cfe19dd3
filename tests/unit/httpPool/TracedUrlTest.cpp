#include <gtest/gtest.h>

#include "httpPool/TracedUrl.h"

namespace {

TEST(TracedUrlTest, HidesWhatCouldBeAPassword) {
  EXPECT_EQ(UrlWithoutPassword("http://user:secret@host:80/path"), "http://user:***@host:80/path");
  EXPECT_EQ(UrlWithoutPassword("http://user:se:cr:et@host/"), "http://user:***@host/");
  EXPECT_EQ(UrlWithoutPassword("http://:secret@host/"), "http://:***@host/");
  EXPECT_EQ(UrlWithoutPassword("http://user:@host/"), "http://user:***@host/");
}

TEST(TracedUrlTest, HidesItInMalformedUrlsToo) {
  for (const char* url :
       {"http://user:sec ret@host/", "http://user:sec/ret@host/", "http://user:sec#ret@host/",
        "http://user:sec@ret@host/", "//user:sec\nret@host", "user:secret@host\x01"}) {
    const std::string traced = UrlWithoutPassword(url);
    EXPECT_EQ(traced.find("sec"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("ret"), std::string::npos) << traced;
    EXPECT_NE(traced.find("host"), std::string::npos) << traced;
  }
}

TEST(TracedUrlTest, HidesAllOfItUpToTheLastAtSign) {
  EXPECT_EQ(UrlWithoutPassword("http://user:a@ b/c@host"), "http://user:***@host");
  EXPECT_EQ(UrlWithoutPassword("http://user:a@b/c d@host/"), "http://user:***@host/");
}

TEST(TracedUrlTest, LeavesOtherUrlsAsTheyAre) {
  for (const char* url :
       {"", "http://host/", "http://host:80/a@b", "http://host/?mail=a:b@c", "http://user@host:80/", "mailto",
        "/relative", "http://[::1]:8080/x", "http://host:80/#a:b@c"}) {
    EXPECT_EQ(UrlWithoutPassword(url), url);
  }
}

}  // namespace
