#include "DownloaderTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using foundation::URL;
using foundation::URLRequest;
using foundation::URLResponse;
using testing::ElementsAre;
using testing::IsEmpty;

/// As it stands in a trace line.
std::string identityOf(const MacDownloader& downloader) {
  std::ostringstream text;
  text << static_cast<const void*>(&downloader);
  return text.str();
}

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

}  // namespace
