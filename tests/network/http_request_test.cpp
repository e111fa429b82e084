// The request record: what a bare request holds and how progress is switched on once.
#include "network/http_request.h"

#include <gtest/gtest.h>

#include "network/curl_transfer.h"

namespace {

using network::HttpRequest;

// A new request takes its url and type from the constructor, and everything else must be empty,
// zero or off. The one preset is headerFunction, which points at network::appendHeaderBytes before
// any setter has run.
TEST(HttpRequest, ABareRequestHasNothingBeyondItsConstructorArguments) {
    HttpRequest request("http://127.0.0.1/x", HttpRequest::Post, nullptr, nullptr, nullptr);
    EXPECT_EQ(request.type, HttpRequest::Post);
    EXPECT_EQ(request.url, "http://127.0.0.1/x");
    EXPECT_TRUE(request.tag.empty());
    EXPECT_TRUE(request.getHeaders().empty());
    EXPECT_TRUE(request.requestData.empty());
    EXPECT_FALSE(request.progressEnabled);
    EXPECT_EQ(request.progressInfo, nullptr);
    EXPECT_EQ(request.resumeFrom, 0);
    EXPECT_EQ(request.filePath, nullptr);
    EXPECT_EQ(request.headerFunction, &network::appendHeaderBytes);
}

TEST(HttpRequest, ASecondProgressCallbackIsDropped) {
    HttpRequest request("http://127.0.0.1/x", HttpRequest::Get, nullptr, nullptr, nullptr);
    int first = 0;
    int second = 0;
    request.setProgressCallback(
        [&](network::ProgressInfo*, int64_t, int64_t, int64_t, int64_t) { ++first; });
    // Kept as a raw pointer to compare identity later: the second setProgressCallback must leave
    // this very object in place, not swap in an equal one.
    network::ProgressInfo* info = request.progressInfo.get();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->request, &request);
    EXPECT_EQ(info->speed, 0.0f);
    request.setProgressCallback(
        [&](network::ProgressInfo*, int64_t, int64_t, int64_t, int64_t) { ++second; });
    EXPECT_EQ(request.progressInfo.get(), info);
    // Called by hand, so no transfer is needed; first reaching 1 while second stays 0 shows which
    // callback is installed.
    request.progressCallback(info, 0, 0, 0, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

}  // namespace
