// The client engine: the UI task queue, the shared worker's FIFO, immediate threads and the
// tear-down by destroyInstance, against the in-process test server.
#include "network/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/network_test_support.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
using network::HttpClient;
using network::HttpRequest;
using network::HttpResponse;
using network_test::pumpFor;
using network_test::pumpUntil;

::testing::Environment* const fltkLock =
    ::testing::AddGlobalTestEnvironment(new network_test::FltkLockEnvironment);

class HttpClientTest : public ::testing::Test {
  protected:
    void TearDown() override { network_test::resetClient(); }

    // A GET whose completion appends "<name>:<code>" to `finished`.
    std::unique_ptr<HttpRequest> request(const std::string& name, std::string* body) {
        return std::make_unique<HttpRequest>(
            server.url("/" + name), HttpRequest::Get, body, network_test::appendToString,
            [this, name](HttpClient*, HttpResponse* response) {
                finished.push_back(name + ":" + std::to_string(response->responseCode));
            });
    }

    testing_support::TestServer server;
    std::vector<std::string> finished;
};

TEST_F(HttpClientTest, TasksRunInOrderAndATaskPostedDuringAPassRunsInTheNext) {
    HttpClient* client = HttpClient::getInstance();
    client->runUiTasks();  // an empty queue returns at once
    std::vector<int> ran;
    client->postToUiThread([&] {
        ran.push_back(1);
        client->postToUiThread([&] { ran.push_back(3); });
    });
    client->postToUiThread([&] { ran.push_back(2); });
    client->runUiTasks();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    client->runUiTasks();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(HttpClientTest, ANestedLoopInsideATaskRunsNoTasks) {
    // A modal dialog opened by a task runs the event loop, which calls runUiTasks again: the
    // tasks behind it must wait until the dialog has closed.
    HttpClient* client = HttpClient::getInstance();
    std::vector<std::string> ran;
    client->postToUiThread([&] {
        ran.push_back("dialog opens");
        client->postToUiThread([&] { ran.push_back("posted meanwhile"); });
        client->runUiTasks();
        ran.push_back("dialog closes");
    });
    client->postToUiThread([&] { ran.push_back("next"); });
    client->runUiTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "dialog closes", "next"}));
    client->runUiTasks();
    EXPECT_EQ(ran.back(), "posted meanwhile");
}

// The product's loop runs the UI tasks in a check callback, before every wait for events.
void runTasksBeforeWaiting(void*) {
    HttpClient::getInstance()->runUiTasks();
}

TEST_F(HttpClientTest, ATaskPostedUnderANestedDialogDoesNotWaitForTheNextEvent) {
    // A dialog opened inside a task runs its own loop: it takes the wake-up of a task a worker
    // posts meanwhile, and its nested pass runs nothing. Once the dialog closes, the loop must
    // not go back to sleep with that task still queued.
    HttpClient* client = HttpClient::getInstance();
    bool dialogClosed = false;
    bool postedTaskRan = false;
    client->postToUiThread([&] {
        std::thread worker([&] {
            client->postToUiThread([&] {
                postedTaskRan = true;
                Fl::awake();  // ends the test's wait at once
            });
        });
        worker.join();
        // The dialog's loop handles every wake-up that is waiting, as an open dialog would (a
        // bounded number of turns: on Windows the toolkit's wait reports work on every turn).
        for (int turn = 0; turn < 1000 && Fl::wait(0.0) > 0; ++turn) {
        }
        dialogClosed = true;
    });
    Fl::add_check(runTasksBeforeWaiting);
    // A deadline, not a wait: the loop ends as soon as the task ran.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!postedTaskRan && std::chrono::steady_clock::now() < deadline) {
        Fl::wait(
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
    }
    Fl::remove_check(runTasksBeforeWaiting);
    EXPECT_TRUE(dialogClosed);
    EXPECT_TRUE(postedTaskRan);
}

TEST_F(HttpClientTest, DestroyingTheClientFromATaskDiscardsTheRestOfThePass) {
    HttpClient* client = HttpClient::getInstance();
    bool laterRan = false;
    client->postToUiThread([] { HttpClient::destroyInstance(); });
    client->postToUiThread([&] { laterRan = true; });
    client->runUiTasks();
    HttpClient::getInstance()->runUiTasks();
    EXPECT_FALSE(laterRan);
}

TEST_F(HttpClientTest, QueuedRequestsCompleteInSubmissionOrder) {
    std::string bodies[3];
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) server.serve(std::string("/") + names[i], std::string(i + 1, 'x'));
    // The first one is slow, so the others wait in the FIFO behind it.
    server.stall("/a", 300ms);
    for (int i = 0; i < 3; ++i) HttpClient::getInstance()->send(request(names[i], &bodies[i]));
    ASSERT_TRUE(pumpUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (std::vector<std::string>{"a:200", "b:200", "c:200"}));
    EXPECT_EQ(bodies[2], "xxx");
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/a");
    EXPECT_EQ(log[2].path, "/c");
}

TEST_F(HttpClientTest, NullRequestsAreIgnored) {
    HttpClient* client = HttpClient::getInstance();
    client->send(nullptr);
    client->sendImmediate(nullptr);
    pumpFor(200ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, DestroyDiscardsQueuedTasksAndWaitingRequests) {
    server.serve("/busy", "busy");
    server.serve("/waiting", "waiting");
    server.serve("/next", "next");
    server.stall("/busy", 800ms);
    std::string busy, waiting, next;
    HttpClient* client = HttpClient::getInstance();
    client->send(request("busy", &busy));
    client->send(request("waiting", &waiting));
    ASSERT_TRUE(pumpUntil([&] { return !server.requestsFor("/busy").empty(); }));
    bool taskRan = false;
    client->postToUiThread([&] { taskRan = true; });

    HttpClient::destroyInstance();
    // The busy transfer finishes on the old worker, but nothing of the old instance is answered.
    pumpFor(1500ms);
    EXPECT_FALSE(taskRan);
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(server.requestsFor("/waiting").empty());

    // A request sent to the next instance is served by a worker of its own.
    HttpClient::getInstance()->send(request("next", &next));
    ASSERT_TRUE(pumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, (std::vector<std::string>{"next:200"}));
    EXPECT_EQ(next, "next");
}

TEST_F(HttpClientTest, ImmediateTransferEndingAfterDestroyIsDeliveredThroughANewInstance) {
    server.serve("/slow", "slow body");
    server.stall("/slow", 1000ms);
    std::string body;
    HttpClient* delivered = nullptr;
    auto slow = std::make_unique<HttpRequest>(
        server.url("/slow"), HttpRequest::Get, &body, network_test::appendToString,
        [&](HttpClient* client, HttpResponse* response) {
            delivered = client;
            finished.push_back(std::to_string(response->responseCode));
        });
    HttpClient::getInstance()->sendImmediate(std::move(slow));
    ASSERT_TRUE(pumpUntil([&] { return !server.requestsFor("/slow").empty(); }));
    HttpClient::destroyInstance();
    ASSERT_TRUE(pumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, (std::vector<std::string>{"200"}));
    EXPECT_EQ(delivered, HttpClient::getInstance());
    EXPECT_EQ(body, "slow body");
}

TEST_F(HttpClientTest, ANewInstanceHasTheProductLimits) {
    network_test::shortenLimits(2, 3);
    HttpClient::destroyInstance();
    EXPECT_EQ(HttpClient::getInstance()->transferLimits().connectSeconds, 2);
    EXPECT_EQ(HttpClient::getInstance()->transferLimits().stallSeconds, 3);
    HttpClient::setTransferLimits(network::TransferLimits());
    HttpClient::destroyInstance();
    // No limit on a whole transfer; only one under 1 KiB/s for 30 s is ended.
    EXPECT_EQ(HttpClient::getInstance()->transferLimits().connectSeconds, 30);
    EXPECT_EQ(HttpClient::getInstance()->transferLimits().stallSeconds, 30);
    EXPECT_EQ(HttpClient::getInstance()->transferLimits().stallBytesPerSecond, 1024);
}

}  // namespace
