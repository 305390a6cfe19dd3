#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "Fakes.h"
#include "TraceLog.h"
#include "Turning.h"
#include "foundation/runloop/WorkerThreads.h"
#include "httpPool/MacDownloader.h"
#include "tests/support/ThreadRefusal.h"

namespace {

using foundation::Data;
using foundation::HeaderFields;
using foundation::URL;
using foundation::URLRequest;
using foundation::URLResponse;
using testing::ElementsAre;
using testing::IsEmpty;

URLRequest requestFor(const char* url) {
  return URLRequest(*URL::parse(url));
}

/// As it stands in a trace line.
std::string identityOf(const MacDownloader& downloader) {
  std::ostringstream text;
  text << static_cast<const void*>(&downloader);
  return text.str();
}

/// Counts as started, with a thread that ends at once: the test plays the connection.
struct IdleDownloader : MacDownloader {
  using MacDownloader::MacDownloader;

  void ThreadProc() override {}
  void DownloadStateChanged(int argument) override {
    arguments.push_back(argument);
    MacDownloader::DownloadStateChanged(argument);
  }

  std::vector<int> arguments;
};

class DownloaderTest : public testing::Test {
 protected:
  DownloaderTest() {
    downloader->SetDownloadEngine(&engine);
    downloader->Start();
    takeTrace();
  }
  ~DownloaderTest() override {
    downloader->Stop();
    turnOnce();
  }

  void respond(int status, const std::vector<HeaderFields::Field>& fields = {}) {
    HeaderFields header;
    for (const auto& [name, value] : fields) {
      header.set(name, value);
    }
    downloader->connectionDidReceiveResponse(connection,
                                             URLResponse(URL::parse("http://host/"), status, header));
  }
  void receive(std::string_view bytes) { downloader->connectionDidReceiveData(connection, Data(bytes)); }
  void finish() { downloader->connectionDidFinishLoading(connection); }
  void fail(int code, const char* domain = foundation::kURLErrorDomain) {
    downloader->connectionDidFailWithError(connection, {domain, code, "the description", "the sentence"});
  }
  std::string body() const { return std::string(downloader->GetData()->view()); }

  FakeEngine engine;
  DeafDelegate deaf;
  /// An identity to pass along; its own events go to nobody.
  foundation::URLConnection connection{URLRequest(), deaf};
  std::shared_ptr<IdleDownloader> downloader =
      std::make_shared<IdleDownloader>(requestFor("http://host/path"));
};

TEST(DownloaderDefaultsTest, AreThoseOfARequestThatHasNotStarted) {
  const auto downloader = std::make_shared<MacDownloader>(requestFor("http://host/path"));
  EXPECT_EQ(downloader->GetTargetUrlString(), "http://host/path");
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_PENDING);
  EXPECT_EQ(downloader->errorCode(), 0);
  EXPECT_EQ(downloader->GetExtraData(), 0);
  EXPECT_EQ(downloader->GetTryCount(), 0);
  EXPECT_EQ(downloader->GetStatusCode(), 0);
  EXPECT_EQ(downloader->tag(), 0);
  EXPECT_EQ(downloader->GetNewReceivedDataLength(), 0);
  EXPECT_EQ(downloader->GetEventSink(), nullptr);
  EXPECT_EQ(downloader->GetRedirectUrl(), "");
  EXPECT_FALSE(downloader->IsStarted());
  EXPECT_FALSE(downloader->isShowWarningMsg());
  ASSERT_NE(downloader->GetData(), nullptr);
  EXPECT_TRUE(downloader->GetData()->isEmpty());
}

TEST(DownloaderDefaultsTest, ARequestWithoutAUrlHasAnEmptyTarget) {
  EXPECT_EQ(std::make_shared<MacDownloader>(URLRequest())->GetTargetUrlString(), "");
}

TEST(DownloaderDefaultsTest, KeepsWhatItIsGiven) {
  const auto downloader = std::make_shared<MacDownloader>(requestFor("http://host/"));
  RecordingSink sink;
  downloader->setTag(3);
  downloader->SetEventSink(&sink);
  downloader->SetExtraData(-4);
  downloader->SetNewReceivedDataLength(5);
  downloader->setShowWarningMsg(true);
  takeTrace();
  downloader->setErrorCode(6);
  EXPECT_THAT(takeTrace(), ElementsAre(TraceLine{4, "-[MacDownloader setErrorCode:], errorcode:6\n"}));
  EXPECT_EQ(downloader->tag(), 3);
  EXPECT_EQ(downloader->GetEventSink(), &sink);
  EXPECT_EQ(downloader->GetExtraData(), -4);
  EXPECT_EQ(downloader->GetNewReceivedDataLength(), 5);
  EXPECT_TRUE(downloader->isShowWarningMsg());
  EXPECT_EQ(downloader->errorCode(), 6);
}

TEST(DownloaderDefaultsTest, TheEndIsTraced) {
  auto downloader = std::make_shared<MacDownloader>(requestFor("http://host/"));
  takeTrace();
  downloader.reset();
  EXPECT_THAT(takeTrace(),
              ElementsAre(TraceLine{
                  1, "-[MacDownloader dealloc], Cocoa http Call dealloc for calling: http://host/\n"}));
}

TEST_F(DownloaderTest, StartingAgainWhileStartedChangesNothing) {
  EXPECT_EQ(downloader->GetTryCount(), 1);
  receive("abc");
  EXPECT_EQ(downloader->Start(), 0);
  EXPECT_EQ(downloader->GetTryCount(), 1);
  EXPECT_EQ(body(), "abc");
  EXPECT_TRUE(downloader->IsStarted());
}

TEST_F(DownloaderTest, AStoppedDownloadCanBeStartedAgain) {
  respond(500);
  receive("abc");
  EXPECT_EQ(downloader->Stop(), 0);
  EXPECT_EQ(downloader->Stop(), 0);
  EXPECT_FALSE(downloader->IsStarted());
  downloader->Start();
  EXPECT_EQ(downloader->GetTryCount(), 2);
  EXPECT_EQ(body(), "");
  EXPECT_EQ(downloader->errorCode(), 2) << "kept until it is overwritten";
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
  respond(200);
  finish();
  EXPECT_EQ(downloader->errorCode(), 0);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_SUCCEEDED);
}

TEST_F(DownloaderTest, StartAndStopAreTraced) {
  downloader->Stop();
  downloader->Start();
  const auto lines = takeTrace();
  EXPECT_THAT(lines,
              ElementsAre(TraceLine{1, "-[MacDownloader Stop], downloader:" + identityOf(*downloader) + "\n"},
                          TraceLine{1,
                                    "-[MacDownloader Stop], Cocoa http Call stop thread to call: "
                                    "http://host/path, current state: 2\n"},
                          TraceLine{1,
                                    "-[MacDownloader Start], Cocoa http Call start thread to download: "
                                    "http://host/path\n"}));
}

TEST_F(DownloaderTest, ARedirectIsTracedWithItsHostOnly) {
  const auto proposed = requestFor("http://user:open-sesame@other/path?token=open-sesame");
  downloader->connectionWillSendRequest(connection, proposed, nullptr);
  EXPECT_THAT(takeTrace(), IsEmpty());
  const URLResponse redirect(URL::parse("http://host/path"), 307, {});
  downloader->connectionWillSendRequest(connection, proposed, &redirect);
  EXPECT_THAT(takeTrace(),
              ElementsAre(TraceLine{1,
                                    "-[MacDownloader connection:willSendRequest:redirectResponse:], "
                                    "m_statusCode:307, remotehost:other\n"}));
}

class LetThroughTest : public DownloaderTest, public testing::WithParamInterface<int> {};

TEST_P(LetThroughTest, TheBodyIsTheResult) {
  respond(GetParam());
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_PENDING);
  receive("the ");
  receive("body");
  finish();
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_SUCCEEDED);
  EXPECT_EQ(downloader->GetStatusCode(), GetParam());
  EXPECT_EQ(downloader->errorCode(), 0);
  EXPECT_EQ(body(), "the body");
}

INSTANTIATE_TEST_SUITE_P(Statuses, LetThroughTest, testing::Values(200, 404, 407));

class RefusedTest : public DownloaderTest, public testing::WithParamInterface<int> {};

TEST_P(RefusedTest, FailsAtOnceAndStaysSo) {
  respond(GetParam());
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
  EXPECT_EQ(downloader->errorCode(), 2);
  receive("late body");
  EXPECT_EQ(body(), "late body");
  finish();
  fail(-1001);
  respond(200);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
  EXPECT_EQ(downloader->errorCode(), 2);
  EXPECT_EQ(downloader->GetExtraData(), 0);
  EXPECT_EQ(downloader->GetStatusCode(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusedTest,
                         testing::Values(100, 201, 204, 206, 301, 302, 304, 400, 401, 403, 405, 429, 500,
                                         503));

TEST_F(DownloaderTest, AFinishIsNotOverwrittenByAFailure) {
  respond(200);
  finish();
  fail(-1005);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_SUCCEEDED);
  EXPECT_EQ(downloader->errorCode(), 0);
}

struct RetryAfter {
  const char* what;
  std::optional<std::string> value;
  int delay;
};

class GlintTest : public DownloaderTest, public testing::WithParamInterface<RetryAfter> {};

TEST_P(GlintTest, A429YieldsTheDelay) {
  engine.glint = true;
  std::vector<HeaderFields::Field> fields;
  if (GetParam().value) {
    fields.emplace_back("Retry-After", *GetParam().value);
  }
  respond(429, fields);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_PENDING) << "the load goes on";
  EXPECT_EQ(downloader->errorCode(), 5);
  EXPECT_EQ(downloader->GetExtraData(), GetParam().delay);
  receive("slow down");
  finish();
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_SUCCEEDED);
  EXPECT_EQ(downloader->errorCode(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, GlintTest,
    testing::Values(RetryAfter{"Seconds", "7", 7000}, RetryAfter{"None", std::nullopt, 300'000},
                    RetryAfter{"Empty", "", 300'000}, RetryAfter{"Zero", "0", 300'000},
                    RetryAfter{"Date", "Fri, 31 Dec 1999 23:59:59 GMT", 300'000},
                    RetryAfter{"LeadingBlanks", " 12", 12'000}, RetryAfter{"TrailingText", "3 seconds", 3000},
                    RetryAfter{"Plus", "+5", 5000}, RetryAfter{"Negative", "-5", -5000},
                    RetryAfter{"LowBitsOnly", "4294968", static_cast<int>(4294968000 - 4294967296)},
                    RetryAfter{"SignBit", "2147484", static_cast<int>(2147484000 - 4294967296)},
                    RetryAfter{"BeyondAnyNumber", "99999999999999999999999", -1000}),
    [](const auto& info) { return info.param.what; });

TEST_F(DownloaderTest, RetryAfterIsFoundByItsExactName) {
  engine.glint = true;
  respond(429, {{"retry-after", "7"}});
  EXPECT_EQ(downloader->GetExtraData(), 300'000);
}

TEST_F(DownloaderTest, A429FinishWithoutAResponseRuleKeepsCode5) {
  engine.glint = true;
  respond(429);
  finish();
  EXPECT_EQ(downloader->errorCode(), 5);
}

TEST_F(DownloaderTest, ACapturedRedirectIsReportedAndThenFails) {
  engine.exchAutodiscovering = true;
  respond(302, {{"Location", "http://elsewhere/"}});
  EXPECT_EQ(downloader->GetRedirectUrl(), "http://elsewhere/");
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
  EXPECT_EQ(downloader->errorCode(), 2);
  EXPECT_THAT(takeTraceWith("SetDownloadState"),
              ElementsAre(TraceLine{2, "-[MacDownloader SetDownloadState:], state:8\n"},
                          TraceLine{2, "-[MacDownloader SetDownloadState:], state:1\n"}));
}

TEST_F(DownloaderTest, ARedirectIsCapturedForAutodiscoveryOnly) {
  respond(301, {{"Location", "http://elsewhere/"}});
  EXPECT_EQ(downloader->GetRedirectUrl(), "");
  EXPECT_EQ(downloader->errorCode(), 2);
}

TEST_F(DownloaderTest, ARedirectWithoutATargetKeepsTheOldOne) {
  engine.exchAutodiscovering = true;
  respond(301, {{"Location", "http://first/"}});
  downloader->Stop();
  downloader->Start();
  respond(302, {{"Location", ""}});
  EXPECT_EQ(downloader->GetRedirectUrl(), "http://first/");
}

TEST_F(DownloaderTest, AutodiscoveryDeclinesRedirects) {
  const URLRequest proposed = requestFor("http://elsewhere/");
  const URLResponse redirect(URL::parse("http://host/"), 302, {});
  EXPECT_TRUE(downloader->connectionWillSendRequest(connection, proposed, nullptr));
  const auto followed = downloader->connectionWillSendRequest(connection, proposed, &redirect);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->url()->absoluteString(), "http://elsewhere/");
  engine.exchAutodiscovering = true;
  EXPECT_TRUE(downloader->connectionWillSendRequest(connection, proposed, nullptr));
  EXPECT_FALSE(downloader->connectionWillSendRequest(connection, proposed, &redirect));
}

struct Failure {
  int code;
  int errorCode;
};

class FailureTest : public DownloaderTest, public testing::WithParamInterface<Failure> {};

TEST_P(FailureTest, HasItsErrorCode) {
  fail(GetParam().code);
  EXPECT_EQ(downloader->errorCode(), GetParam().errorCode);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureTest,
                         testing::Values(Failure{-1009, 1}, Failure{-1006, 1}, Failure{-1005, 1},
                                         Failure{-1200, 2}, Failure{-1010, 2}, Failure{-1004, 2},
                                         Failure{-1003, 2}, Failure{-1013, 3}, Failure{-1012, 3},
                                         Failure{-1001, 4}, Failure{-1011, 6}, Failure{-1000, 6},
                                         Failure{-1002, 6}, Failure{-1007, 6}, Failure{-1103, 6},
                                         Failure{-1202, 6}, Failure{0, 6}, Failure{-1, 6}));

TEST_F(DownloaderTest, AFailureOfAnotherDomainHasCode0) {
  fail(-1001, "NSPOSIXErrorDomain");
  EXPECT_EQ(downloader->errorCode(), 0);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
}

TEST_F(DownloaderTest, AFailureIsTraced) {
  fail(-1001);
  EXPECT_THAT(
      takeTrace(),
      ElementsAre(TraceLine{4,
                            "-[MacDownloader connection:didFailWithError:], m_targetUrlString:"
                            "http://host/path\n"},
                  TraceLine{8,
                            "-[MacDownloader connection:didFailWithError:], error:the description, error "
                            "localizedDescription:the sentence\n"},
                  TraceLine{4, "-[MacDownloader setErrorCode:], errorcode:4\n"},
                  TraceLine{2, "-[MacDownloader SetDownloadState:], state:1\n"}));
}

TEST_F(DownloaderTest, ALoadIsTraced) {
  respond(404, {{"trackingid", "id-1"}});
  receive("x");
  finish();
  EXPECT_THAT(
      takeTrace(),
      ElementsAre(TraceLine{2, "-[MacDownloader connection:didReceiveResponse:], m_statusCode:404\n"},
                  TraceLine{2,
                            "-[NSURLResponse(GetHeaderAdditions) printHeadValue:] trackingID: id-1 from "
                            "host\n"},
                  TraceLine{2, "-[MacDownloader SetDownloadState:], state:7\n"},
                  TraceLine{1,
                            "-[MacDownloader connectionDidFinishLoading:], connectionDidFinishLoading: "
                            "http://host/path, m_statusCode=404\n"},
                  TraceLine{4, "-[MacDownloader setErrorCode:], errorcode:0\n"},
                  TraceLine{2, "-[MacDownloader SetDownloadState:], state:0\n"}));
}

TEST_F(DownloaderTest, AResponseThatDidNotComeByHttpHasNoStatus) {
  downloader->connectionDidReceiveResponse(connection, URLResponse(URL::parse("file:///a")));
  EXPECT_EQ(downloader->GetStatusCode(), 0);
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_PENDING);
}

TEST_F(DownloaderTest, EachChunkIsHandedOverWithItsLength) {
  respond(200);
  receive("a");
  receive("bcd");
  EXPECT_EQ(downloader->GetNewReceivedDataLength(), 3);
  EXPECT_THAT(engine.states, IsEmpty()) << "handed over, not called";
  ASSERT_TRUE(turnUntil([this] { return engine.states.size() == 2; }));
  EXPECT_THAT(engine.states, ElementsAre(HTTP_CALL_RECEIVING, HTTP_CALL_RECEIVING));
  EXPECT_THAT(downloader->arguments, ElementsAre(1, 3));
}

TEST_F(DownloaderTest, AHandOverSeesTheStateOfItsMoment) {
  respond(200);
  receive("a");
  receive("b");
  finish();
  ASSERT_TRUE(turnUntil([this] { return downloader->arguments.size() == 3; }));
  EXPECT_THAT(downloader->arguments, ElementsAre(1, 1, 0));
  EXPECT_THAT(engine.states, ElementsAre(HTTP_CALL_SUCCEEDED))
      << "the first finds the end, the others a stopped one";
  EXPECT_THAT(engine.startedFlags, ElementsAre(false)) << "stopped before the engine is told";
}

TEST_F(DownloaderTest, TheFinishReachesTheEngineOnceForEachStart) {
  finish();
  ASSERT_TRUE(turnUntil([this] { return engine.states.size() == 1; }));
  downloader->DownloadStateChanged(0);
  EXPECT_EQ(engine.states.size(), 1U);
  downloader->Start();
  finish();
  ASSERT_TRUE(turnUntil([this] { return engine.states.size() == 2; }));
}

TEST_F(DownloaderTest, AHandOverAfterTheStopDoesNothing) {
  receive("a");
  downloader->Stop();
  ASSERT_TRUE(turnUntil([this] { return !downloader->arguments.empty(); }));
  EXPECT_THAT(engine.states, IsEmpty());
}

TEST_F(DownloaderTest, AQueuedHandOverKeepsTheDownloader) {
  receive("a");
  downloader->Stop();
  const std::weak_ptr<MacDownloader> watched = downloader;
  const auto replacement = std::make_shared<IdleDownloader>(requestFor("http://host/"));
  downloader = replacement;
  EXPECT_FALSE(watched.expired());
  ASSERT_TRUE(turnUntil([&watched] { return watched.expired(); }));
}

TEST_F(DownloaderTest, DataThatSomebodyHoldsDoesNotChange) {
  receive("one");
  const auto held = downloader->GetData();
  receive(" two");
  EXPECT_EQ(held->view(), "one");
  EXPECT_EQ(body(), "one two");
  receive(" three");
  EXPECT_EQ(body(), "one two three");
}

TEST_F(DownloaderTest, TheFirstChunkIsTakenOverWithoutACopy) {
  Data chunk(std::string(100'000, 'x'));
  const char* bytes = chunk.bytes();
  downloader->connectionDidReceiveData(connection, std::move(chunk));
  EXPECT_EQ(downloader->GetData()->bytes(), bytes);
}

TEST_F(DownloaderTest, WithoutAnEngineNothingIsHandedOver) {
  downloader->SetDownloadEngine(nullptr);
  respond(302, {{"Location", "http://elsewhere/"}});
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_FAILED);
  turnOnce();
  EXPECT_THAT(downloader->arguments, IsEmpty());
}

TEST(DownloaderThreadTest, AThreadThatCannotBeMadeFailsTheRequest) {
  ASSERT_TRUE(turnUntil([] { return foundation::WorkerThreads::shared().count() == 0; }));
  FakeEngine engine;
  const auto downloader = std::make_shared<MacDownloader>(requestFor("unknown:load"));
  downloader->SetDownloadEngine(&engine);
  takeTrace();
  {
    const test::ThreadRefusal refusal(EAGAIN);
    EXPECT_EQ(downloader->Start(), 0);
  }
  EXPECT_TRUE(downloader->IsStarted());
  EXPECT_THAT(takeTraceWith("no thread"),
              ElementsAre(TraceLine{8, "-[MacDownloader Start], no thread for: unknown:load, error:" +
                                           std::system_category().message(EAGAIN) + "\n"}));
  ASSERT_TRUE(turnUntil([&] { return !engine.states.empty(); }));
  EXPECT_THAT(engine.states, ElementsAre(HTTP_CALL_FAILED));
  EXPECT_EQ(downloader->errorCode(), 6);
  EXPECT_FALSE(downloader->IsStarted());
}

/// Watches its thread from both sides.
struct WatchedDownloader : MacDownloader {
  using MacDownloader::MacDownloader;
  ~WatchedDownloader() override { Stop(); }

  void ThreadProc() override {
    std::array<char, 16> text{};
    pthread_getname_np(pthread_self(), text.data(), text.size());
    name = text.data();
    MacDownloader::ThreadProc();
  }
  void DownloadStateChanged(int argument) override {
    wasThreadDone.push_back(IsThreadDone());
    MacDownloader::DownloadStateChanged(argument);
  }

  std::string name;
  std::vector<bool> wasThreadDone;
};

TEST(DownloaderThreadTest, TheBaseThreadNeverWaitsForAFinishedRequest) {
  FakeEngine engine;
  for (int i = 0; i < 20; ++i) {
    const auto downloader = std::make_shared<WatchedDownloader>(requestFor("unknown:load"));
    downloader->SetDownloadEngine(&engine);
    downloader->Start();
    ASSERT_TRUE(turnUntil([&] { return !downloader->IsStarted(); }));
    EXPECT_THAT(downloader->wasThreadDone, ElementsAre(true));
  }
}

TEST(DownloaderThreadTest, RunsUnderItsNameOnAThreadThatIsUsedAgain) {
  FakeEngine engine;
  std::size_t threads = 0;
  for (int i = 0; i < 5; ++i) {
    const auto downloader = std::make_shared<WatchedDownloader>(requestFor("unknown:load"));
    downloader->SetDownloadEngine(&engine);
    downloader->Start();
    ASSERT_TRUE(turnUntil([&] { return !downloader->IsStarted(); }));
    EXPECT_EQ(downloader->name, "zep.downloader");
    auto& all = foundation::WorkerThreads::shared();
    ASSERT_TRUE(turnUntil([&] { return all.parkedCount() == all.count(); }));
    threads = std::max(threads, all.count());
  }
  EXPECT_EQ(threads, 1U);
}

TEST(DownloaderThreadTest, MayBeStartedAgainWhenAFailureIsToldOf) {
  FakeEngine engine;
  const auto downloader = std::make_shared<WatchedDownloader>(requestFor("unknown:load"));
  downloader->SetDownloadEngine(&engine);
  engine.onState = [&](HTTP_CALL_STATUS) {
    if (downloader->GetTryCount() < 3) {
      downloader->Start();
    }
  };
  downloader->Start();
  ASSERT_TRUE(turnUntil([&] { return engine.states.size() == 3; }));
  turnOnce();
  EXPECT_THAT(engine.states, ElementsAre(HTTP_CALL_FAILED, HTTP_CALL_FAILED, HTTP_CALL_FAILED));
  EXPECT_FALSE(downloader->IsStarted());
}

TEST(DownloaderThreadTest, WithoutARequestTheThreadEndsAndNothingIsReported) {
  FakeEngine engine;
  const auto downloader = std::make_shared<MacDownloader>(std::nullopt);
  downloader->SetDownloadEngine(&engine);
  downloader->Start();
  EXPECT_TRUE(downloader->IsStarted());
  downloader->Stop();
  EXPECT_FALSE(downloader->IsStarted());
  EXPECT_EQ(downloader->GetDownloadState(), HTTP_CALL_PENDING);
  turnOnce();
  EXPECT_THAT(engine.states, IsEmpty());
}

TEST(DownloaderThreadTest, ARequestWithoutAUrlFails) {
  FakeEngine engine;
  const auto downloader = std::make_shared<MacDownloader>(URLRequest());
  downloader->SetDownloadEngine(&engine);
  downloader->Start();
  ASSERT_TRUE(turnUntil([&] { return !engine.states.empty(); }));
  EXPECT_THAT(engine.states, ElementsAre(HTTP_CALL_FAILED));
  EXPECT_EQ(downloader->errorCode(), 6);
}

TEST(DownloaderThreadTest, StopsAtAnyMoment) {
  FakeEngine engine;
  for (int i = 0; i < 50; ++i) {
    const auto downloader = std::make_shared<MacDownloader>(requestFor("unknown:load"));
    downloader->SetDownloadEngine(&engine);
    downloader->Start();
    for (int yields = 0; yields < i; ++yields) {
      std::this_thread::yield();
    }
    downloader->Stop();
    EXPECT_FALSE(downloader->IsStarted());
  }
  turnOnce();
}

}  // namespace
