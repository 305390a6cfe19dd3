// Adding, running, pausing, removing, and closing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/examples/ApplicationFixture.h"
#include "tests/support/NginxServer.h"

namespace test {
namespace {

class ExampleApplication : public BothApplicationsTest {
 protected:
  /// Runs one task to its end; what there is to read about it.
  std::string resultOf(const std::string& url, const std::string& tasks, const std::string& begin) {
    start(GetParam(), {url});
    press({"alt+r"});
    waitFor(tasks);
    waitForText("t", begin);
    return textOf("t");
  }

  NginxServer server;
};

TEST_P(ExampleApplication, AUrlThatIsTypedAndRunIsRequested) {
  start(GetParam());
  waitFor("no tasks");
  addTyped(server.url("/text"));
  waitFor("1 ready");
  EXPECT_EQ(server.accesses("/text").size(), 0U);
  press({"alt+r"});
  waitFor("1 done");
  const auto accesses = server.accesses("/text");
  ASSERT_EQ(accesses.size(), 1U);
  EXPECT_EQ(accesses[0].method, "GET");
  waitForText("t", "Hello, pool!");
  EXPECT_EQ(textOf("t"), "Hello, pool!");
  close();
}

TEST_P(ExampleApplication, AllTasksRunSideBySide) {
  start(GetParam(),
        {server.url("/silent?1"), server.url("/silent?2"), server.url("/status/500"), server.url("/text")});
  waitFor("4 ready");
  runAll();
  waitFor("2 requesting, 1 done, 1 failed");
  close();
}

TEST_P(ExampleApplication, APausedTaskStopsAndCanBeRunAgain) {
  start(GetParam(), {server.url("/silent")});
  press({"alt+r"});
  waitFor("1 requesting");
  ASSERT_TRUE(server.waitForOpenConnections(1));
  press({"alt+p"});
  waitFor("1 paused");
  ASSERT_TRUE(server.waitForAccesses("/silent", 1));
  EXPECT_EQ(server.accesses("/silent")[0].status, 499);
  press({"alt+r"});
  waitFor("1 requesting");
  ASSERT_TRUE(server.waitForOpenConnections(1));
  close();
}

TEST_P(ExampleApplication, ARemovedTaskStopsAndIsGone) {
  start(GetParam(), {server.url("/text"), server.url("/silent")});
  press({"alt+r"});
  waitFor("1 requesting, 1 ready");
  ASSERT_TRUE(server.waitForOpenConnections(1));
  press({"alt+m"});
  waitFor("1 ready");
  ASSERT_TRUE(server.waitForAccesses("/silent", 1));
  EXPECT_EQ(server.accesses("/silent")[0].status, 499);
  close();
}

TEST_P(ExampleApplication, ClosesWithRequestsRunning) {
  constexpr std::size_t kCount = 5;
  start(GetParam(), std::vector<std::string>(kCount, server.url("/silent")));
  runAll();
  waitFor("5 requesting");
  ASSERT_TRUE(server.waitForOpenConnections(kCount));
  close();
  ASSERT_TRUE(server.waitForAccesses("/silent", kCount));
  for (const auto& access : server.accesses("/silent")) {
    EXPECT_EQ(access.status, 499);
  }
}

TEST_P(ExampleApplication, BytesThatAreNoTextAreEscaped) {
  EXPECT_EQ(resultOf(server.url("/latin1"), "1 done", "caf"), "caf\\xE9 ol\\xE9");
  close();
}

TEST_P(ExampleApplication, OfAMegabyteAPartIsShown) {
  const std::string shown = resultOf(server.url("/big?bytes=3000000"), "1 done", "The first");
  EXPECT_GT(shown.size(), 32'000U);
  EXPECT_LT(shown.size(), 33'000U);
  EXPECT_NE(shown.find("The first 32.0 kB of 3.0 MB."), std::string::npos);
  close();
}

TEST_P(ExampleApplication, AnErrorIsExplainedInWords) {
  const std::string shown = resultOf(server.url("/status/500"), "1 failed", "server");
  EXPECT_EQ(shown.find("errorID"), std::string::npos);
  EXPECT_NE(shown.find("refused"), std::string::npos);
  close();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ExampleApplication, testing::Values(kGtk, kQt), applicationName);

class ExampleGtkApplication : public ApplicationTest {
 protected:
  NginxServer server;
};

TEST_F(ExampleGtkApplication, ShowsTheSnapshotOfThePools) {
  start(kGtk, {server.url("/text")});
  waitForText("s", "\"taskStatus\": \"uninitialized\"");
  press({"alt+r"});
  waitFor("1 done");
  waitForText("s", "\"taskStatus\": \"successfully done\"");
  EXPECT_NE(textOf("s").find("\"poolName\": \"example\""), std::string::npos);
  close();
}

class ExampleWindow : public BothApplicationsTest {
 protected:
  Screen::Geometry photographAtScale(const std::string& scale) {
    screen.emplace("1920x1300");
    start(GetParam(),
          {server.url("/text"), server.url("/big?bytes=2500000"), server.url("/silent"),
           server.url("/status/500"),
           "http://alice:secret@localhost:" + std::to_string(server.port()) +
               "/drip?n=200&ms=100&list=all-the-articles-of-this-year-that-somebody-may-want-to-read-again",
           server.url("/articles/today.json")},
          {{"GDK_SCALE", scale}, {"QT_SCALE_FACTOR", scale}});
    runAll();
    waitFor("2 requesting, 3 done, 1 failed");
    photograph(window, "window-" + scale + "x");
    const Screen::Geometry geometry = screen->geometry(window);
    close();
    return geometry;
  }

  NginxServer server{{.extraLocations = R"(
    location = /articles/today.json {
      default_type application/json;
      return 200 '{"articles": [\n  {"title": "Grüße, 世界", "words": 1200},\n  {"title": "Pools and tasks", "words": 800}\n]}\n';
    })"}};
};

TEST_P(ExampleWindow, IsDrawnAtBothScales) {
  const Screen::Geometry single = photographAtScale("1");
  const Screen::Geometry twice = photographAtScale("2");
  EXPECT_EQ(twice.width, 2 * single.width);
  EXPECT_EQ(twice.height, 2 * single.height);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ExampleWindow, testing::Values(kGtk, kQt), applicationName);

}  // namespace
}  // namespace test
