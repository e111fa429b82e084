#include "tests/support/test_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// Debian ships cpp-httplib as a compiled library without ThreadSanitizer instrumentation, so the
// synchronisation inside it is invisible and accesses it makes through intercepted calls
// (memcpy, memcmp) show up as races between its own pool threads. Those reports are silenced
// for frames in that library only; races in our code still halt the run.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
#endif

namespace testing_support {

namespace {

// Consumes one use of a scripted fault: count 0 means none left, a negative count never ends.
bool takeOne(int& count) {
    // A count of 2 gives true, true, then false; a count of -1 is left untouched and gives true
    // each time.
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

// Parses "bytes=N-" or "bytes=N-M"; returns false for anything else (served as a plain 200).
bool parseRange(const std::string& header, int64_t& first, int64_t& last) {
    // "bytes=100-" gives 100 and -1, where -1 means up to the end; "bytes=0-99" gives 0 and 99.
    // The suffix form "bytes=-5" and lists with a comma are turned down. "bytes=5-2" is turned
    // down after both outputs were written, so they count only when the result is true.
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string bounds = header.substr(prefix.size());
    const size_t dash = bounds.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    if (bounds.find_first_not_of("0123456789-") != std::string::npos) return false;
    first = std::strtoll(bounds.substr(0, dash).c_str(), nullptr, 10);
    last =
        dash + 1 < bounds.size() ? std::strtoll(bounds.substr(dash + 1).c_str(), nullptr, 10) : -1;
    return last < 0 || last >= first;
}

// The largest piece handed over in one step, and also the size of the shared block of zeros.
constexpr size_t kChunkBytes = 64 * 1024;

}  // namespace

// The script of one path, created by the first setter that names it. Byte positions of -1 mean the
// feature is off, and the counts follow takeOne(). A path that has only faults scripted answers
// 404 once they are used up, because it still has no content.
struct PathScript {
    std::shared_ptr<const std::string> body;  // null: zeroBytes zeros, or 404 when that is < 0
    std::shared_ptr<const std::string> replacement;  // served from the next request on
    int64_t zeroBytes = -1;
    int failStatus = 0;
    int failCount = 0;
    // The connection is dropped after this many body bytes, although the full length was
    // announced.
    int64_t cutBytes = -1;
    int cutCount = 0;
    std::chrono::milliseconds stallDelay{0};
    // Negative puts the delay before the status line; 0 or more puts it in the body after that
    // many bytes, so 0 stalls just before the first body byte.
    int64_t stallAfter = -1;
    int stallCount = 0;
    std::string redirectTarget;
    bool ignoreRanges = false;
    bool chunked = false;
    int64_t bytesPerSecond = 0;
    // Added to the first byte of a range answer; Content-Range then names the shifted position,
    // not the one asked for.
    int64_t rangeShift = 0;
    // Unlike a cut, this shortens the announced length as well, so the answer looks complete.
    int64_t earlyEndBytes = -1;
    int earlyEndCount = 0;
    // Counted from the start of the whole body, not of the range being answered.
    int64_t spoilOffset = -1;
    int spoilCount = 0;
    std::shared_ptr<const std::string> page;
    bool pageWithLength = true;
    int pageCount = 0;
    int64_t heldRangeFirst = -1;  // answers to a range from this byte wait until released
};

// The state shared by the test thread, the listening thread and the pool threads. The mutex guards
// the stop and hold flags, the scripts and the log. `sent` is atomic because body callbacks add to
// it without the lock.
struct TestServer::Impl {
    explicit Impl(std::unique_ptr<httplib::Server> server, const char* scheme)
        : server(std::move(server)), scheme(scheme) {}

    std::unique_ptr<httplib::Server> server;
    const std::string scheme;  // "http" or "https"
    std::thread thread;
    int port = -1;

    void start(std::chrono::seconds keepIdle);

    mutable std::mutex mutex;
    std::condition_variable stopping;  // also wakes the answers held by holdAnswers()
    bool stopRequested = false;
    bool holding = false;  // answers wait before their status line
    std::map<std::string, PathScript> paths;
    std::vector<RecordedRequest> log;
    std::atomic<int64_t> sent{0};  // body bytes handed to the library

    // Waits `delay`, or less when the server is being stopped; returns false in that case.
    bool pause(std::chrono::milliseconds delay) {
        // wait_for gives the flag's value at the end, so the negation is true when the whole delay
        // passed. The mutex is free during the wait and other requests go on; the caller must not
        // hold it, since it is not recursive.
        std::unique_lock<std::mutex> lock(mutex);
        return !stopping.wait_for(lock, delay, [this] { return stopRequested; });
    }

    void handle(const httplib::Request& request, httplib::Response& response);
};

void TestServer::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    // The library would cut the answer to the Range header itself; this server answers ranges
    // (and scripted faults) on its own terms, so the parsed ranges are dropped.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string rangeHeader = request.get_header_value("Range");

    std::shared_ptr<const std::string> body;
    int64_t zeroBytes = -1;
    int64_t cut = -1;
    int64_t stallAfter = -1;
    std::chrono::milliseconds stallDelay{0};
    bool ignoreRanges = false;
    bool chunked = false;
    int64_t bytesPerSecond = 0;
    int64_t rangeShift = 0;
    int64_t earlyEnd = -1;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Logged before the waits, so a test can see that a request has arrived while its answer
        // is still held.
        log.push_back(
            {request.path, rangeHeader, request.method, request.body, request.remote_port});
        stopping.wait(lock, [this] { return !holding || stopRequested; });
        if (stopRequested) return;
        int64_t askedFirst = -1;
        int64_t askedLast = -1;
        if (!parseRange(rangeHeader, askedFirst, askedLast)) askedFirst = -1;
        // The script is looked up anew at each wake, because the test may change or erase it while
        // the lock is released. With byte 1000 held, "bytes=1000-" waits while "bytes=0-" and
        // requests without a usable range pass.
        stopping.wait(lock, [&] {
            auto held = paths.find(request.path);
            return stopRequested || held == paths.end() || held->second.heldRangeFirst < 0 ||
                   held->second.heldRangeFirst != askedFirst;
        });
        if (stopRequested) return;
        // Looked up after the waits, so changes made while the request was held apply to it.
        auto it = paths.find(request.path);
        if (it == paths.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        PathScript& script = it->second;
        // The order sets priority: a scripted failure comes before a page, a page before a
        // redirect, and a redirect before the content. An answer that returns early leaves the
        // later counts and the replacement untouched.
        if (takeOne(script.failCount)) {
            response.status = script.failStatus;
            response.set_content("scripted failure", "text/plain");
            sent += static_cast<int64_t>(response.body.size());
            return;
        }
        // The page is tested first so that no use is spent when none is set. Such an answer is a
        // plain 200 even to a range request.
        if (script.page && takeOne(script.pageCount)) {
            response.status = 200;
            std::shared_ptr<const std::string> page = script.page;
            sent += static_cast<int64_t>(page->size());
            if (script.pageWithLength) {
                response.set_content(*page, "text/html");
                return;
            }
            response.set_chunked_content_provider(
                "text/html", [page](size_t offset, httplib::DataSink& sink) {
                    // The whole page is offered in one write; the next call, with the offset at
                    // its end, finishes the answer. An empty page finishes at once.
                    if (offset >= page->size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(page->data() + offset, page->size() - offset);
                });
            return;
        }
        if (!script.redirectTarget.empty()) {
            // A full URL is used as it is, while "/b" becomes this server's own scheme, address
            // and port followed by "/b".
            const bool wholeUrl = script.redirectTarget.find("://") != std::string::npos;
            response.set_redirect(
                wholeUrl ? script.redirectTarget
                         : scheme + "://127.0.0.1:" + std::to_string(port) + script.redirectTarget,
                302);
            return;
        }
        if (!script.body && script.zeroBytes < 0) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        body = script.body;
        zeroBytes = script.zeroBytes;
        // The old content was copied just above, so this request still gets it and the next one
        // gets the new body. Moving leaves the pointer null, which makes the swap happen once. A
        // path without content has already returned 404 and keeps its replacement waiting.
        if (script.replacement) {
            script.body = std::move(script.replacement);
            script.zeroBytes = -1;
        }
        ignoreRanges = script.ignoreRanges;
        chunked = script.chunked;
        bytesPerSecond = script.bytesPerSecond;
        rangeShift = script.rangeShift;
        // The three counts are independent, so one answer can end early, be cut and stall
        // together. They are spent here even if the range turns out to be unsatisfiable below.
        if (takeOne(script.earlyEndCount)) earlyEnd = script.earlyEndBytes;
        if (takeOne(script.cutCount)) cut = script.cutBytes;
        if (takeOne(script.stallCount)) {
            stallDelay = script.stallDelay;
            stallAfter = script.stallAfter;
        }
    }

    // A body wins over a zero count. For empty content `last` becomes -1, and any accepted range
    // then gets 416.
    const int64_t size = body ? static_cast<int64_t>(body->size()) : zeroBytes;
    int64_t first = 0;
    int64_t last = size - 1;
    bool ranged = false;
    int64_t rangeFirst = 0;
    int64_t rangeLast = -1;
    if (!ignoreRanges && parseRange(rangeHeader, rangeFirst, rangeLast)) {
        // For 100 bytes, "bytes=99-" is the last range that can be served; "bytes=100-" gets 416
        // with the real size in Content-Range.
        if (rangeFirst >= size) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            response.set_content("range not satisfiable", "text/plain");
            return;
        }
        ranged = true;
        // With 100 bytes and a shift of 5, "bytes=10-" is answered from 15 to 99; the shift cannot
        // go past the last byte. An end beyond the content is clipped, so "bytes=90-200" ends at
        // 99.
        first = std::min(rangeFirst + rangeShift, size - 1);
        if (rangeLast >= 0 && rangeLast < last) last = rangeLast;
    }
    {
        // A scripted bad byte, in the next answers that carry it.
        std::lock_guard<std::mutex> lock(mutex);
        PathScript& script = paths[request.path];
        // A use is spent only when the answer's range covers the byte: with offset 500,
        // "bytes=0-499" leaves the count alone and "bytes=500-" takes one.
        if (script.spoilCount != 0 && script.spoilOffset >= first && script.spoilOffset <= last) {
            if (script.spoilCount > 0) script.spoilCount -= 1;
            // The change goes into a private copy, because the original is shared with the script
            // and with other answers. XOR with a value other than zero is certain to alter the
            // byte.
            auto spoiled = std::make_shared<std::string>(*body);
            (*spoiled)[static_cast<size_t>(script.spoilOffset)] ^= 0x5a;
            body = spoiled;
        }
    }
    // A complete answer, by its length, that holds less than was asked.
    if (earlyEnd >= 0 && earlyEnd < last - first + 1)
        last = first + std::max<int64_t>(earlyEnd, 1) - 1;

    // The lock has been released by now, as pause() takes it itself. Nothing has been sent yet, so
    // the client is left waiting for the status line.
    if (stallAfter < 0 && stallDelay.count() > 0 && !pause(stallDelay)) return;

    response.status = ranged ? 206 : 200;
    if (ranged) {
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" + std::to_string(size));
    }
    // Taken after the early end has moved `last`, so the announced length matches what is sent; a
    // cut is left out on purpose and shows as a broken transfer. From 100 to 149 makes 50 bytes.
    const size_t length = static_cast<size_t>(last - first + 1);
    // Shared, so that every copy of the callback sees the same flag and the stall happens once. It
    // starts as true when no stall inside the body is scripted.
    auto stalled = std::make_shared<bool>(stallAfter < 0);
    const auto began = std::chrono::steady_clock::now();
    // Runs after handle() has returned, so its values are captured by copy; the shared pointer
    // keeps the body alive even if the test replaces or removes it.
    auto provide = [this, body, first, cut, stallAfter, stallDelay, stalled, bytesPerSecond, began](
                       size_t offset, size_t remaining, httplib::DataSink& sink) {
        // Counts from the start of this answer, not of the content, which is why `first` is added
        // when the data is addressed. It hides the member of the same name, reached below as
        // this->sent.
        const int64_t sent = static_cast<int64_t>(offset);
        // Returning false makes the library drop the connection mid-body.
        if (cut >= 0 && sent >= cut) return false;
        if (!*stalled && sent >= stallAfter) {
            *stalled = true;
            if (!pause(stallDelay)) return false;
        }
        int64_t n = static_cast<int64_t>(std::min(remaining, kChunkBytes));
        // At 1000 bytes a second the pieces are 100 bytes, and the one at offset 500 is due 500 ms
        // after the start. The minimum of 1 keeps rates below 10 from giving empty pieces.
        if (bytesPerSecond > 0) {
            // Small pieces, each sent once the running rate allows it.
            n = std::min<int64_t>(n, std::max<int64_t>(bytesPerSecond / 10, 1));
            const auto due = began + std::chrono::milliseconds(sent * 1000 / bytesPerSecond);
            const auto now = std::chrono::steady_clock::now();
            if (due > now &&
                !pause(std::chrono::duration_cast<std::chrono::milliseconds>(due - now))) {
                return false;
            }
        }
        // Trims the piece to stop exactly at the mark: a cut at 100000 sends 65536, then 34464,
        // and the next call drops the connection. The checks above have dealt with marks already
        // reached, so n stays above zero.
        if (cut >= 0) n = std::min(n, cut - sent);
        if (!*stalled) n = std::min(n, stallAfter - sent);
        // n never exceeds one chunk, so one chunk of zeros serves every piece of a zero body.
        static const std::string zeros(kChunkBytes, '\0');
        const char* bytes = body ? body->data() + first + sent : zeros.data();
        // A refused write ends the answer, and its bytes are not added to the total.
        if (!sink.write(bytes, static_cast<size_t>(n))) return false;
        this->sent += n;
        return true;
    };
    if (!chunked) {
        response.set_content_provider(length, "application/octet-stream", provide);
        return;
    }
    // Without a length the provider is asked from the running offset until it calls done().
    response.set_chunked_content_provider(
        "application/octet-stream", [provide, length](size_t offset, httplib::DataSink& sink) {
            // In this form the end must be signalled here, since no length tells the client or the
            // library where the body stops.
            if (offset >= length) {
                sink.done();
                return true;
            }
            return provide(offset, length - offset, sink);
        });
}

void TestServer::Impl::start(std::chrono::seconds keepIdle) {
    // Stalled handlers hold a thread each; leave room for several at once.
    server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // How long an idle connection stays open for a further request.
    server->set_keep_alive_timeout(static_cast<time_t>(keepIdle.count()));
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // The pattern matches every path, so requests for unscripted ones reach handle() too and are
    // logged before their 404.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    // Bound before the thread starts, so the port is settled before handle() can use it in a
    // redirect or the test can build a URL.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    // stop() only ends a server whose accept loop is running; wait until it is.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestServer::TestServer(std::chrono::seconds keepIdle)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http")) {
    impl_->start(keepIdle);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// Only the server object and the scheme differ from the plain constructor; scripts, faults and
// logging are the same over TLS.
TestServer::TestServer(const TlsIdentity& identity)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(
                                       identity.certificateFile.c_str(), identity.keyFile.c_str()),
                                   "https")) {
    impl_->start(kKeepIdle);
}
#else
// The library has no TLS here: nothing listens, and every request to url() fails to connect.
TestServer::TestServer(const TlsIdentity&)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "https")) {}
#endif

TestServer::~TestServer() {
    {
        // The flag is set under the lock so that a waiter cannot miss it between its check and its
        // sleep. Waking the waiters comes before stop() and join(), because held or stalled
        // handlers would otherwise keep their threads busy and the join waiting. Without a started
        // thread there is nothing to join.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->stopping.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int TestServer::port() const {
    return impl_->port;
}

std::string TestServer::url(const std::string& path) const {
    return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void TestServer::serve(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only the content changes; faults and other settings of the path stay. Answers under way keep
    // the old body through their own pointer.
    PathScript& script = impl_->paths[path];
    script.body = std::make_shared<const std::string>(body);
    script.zeroBytes = -1;
}

void TestServer::replaceAfterNext(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Needs content already set by serve() or serveZeros(), since the swap takes place when that
    // content is answered.
    impl_->paths[path].replacement = std::make_shared<const std::string>(body);
}

void TestServer::serveZeros(const std::string& path, int64_t size) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    // The body must go, because handle() prefers it to the zeros. The zeros are never held as a
    // whole, so large sizes cost no memory.
    script.body.reset();
    script.zeroBytes = size;
}

void TestServer::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Drops the faults and settings along with the content; a later setter starts from a fresh
    // script.
    impl_->paths.erase(path);
}

void TestServer::failNext(const std::string& path, int status, int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    // failNext(path, 503, 2) gives two 503 answers and then the normal one.
    script.failStatus = status;
    script.failCount = count;
}

void TestServer::cutAfter(const std::string& path, int64_t bytes, int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    script.cutBytes = bytes;
    script.cutCount = count;
}

void TestServer::stall(const std::string& path, std::chrono::milliseconds delay, int64_t afterBytes,
                       int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    script.stallDelay = delay;
    script.stallAfter = afterBytes;
    script.stallCount = count;
}

void TestServer::holdAnswers() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->holding = true;
}

void TestServer::releaseAnswers() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->holding = false;
    }
    // Waiters with different conditions share this variable, so all are woken and each checks its
    // own; waking a single one could pick an answer that has to go on waiting.
    impl_->stopping.notify_all();
}

void TestServer::holdRange(const std::string& path, int64_t first) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // One start per path can be held, and a second call replaces the first. It is compared with
    // the byte the client asked for, before any shift.
    impl_->paths[path].heldRangeFirst = first;
}

void TestServer::releaseRange(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->paths[path].heldRangeFirst = -1;
    }
    impl_->stopping.notify_all();
}

void TestServer::redirect(const std::string& path, const std::string& target) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // An empty target turns the redirect off again.
    impl_->paths[path].redirectTarget = target;
}

void TestServer::ignoreRanges(const std::string& path, bool ignore) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paths[path].ignoreRanges = ignore;
}

void TestServer::sendChunked(const std::string& path, bool chunked) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paths[path].chunked = chunked;
}

void TestServer::throttle(const std::string& path, int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A rate of 0 lifts the limit; answers already under way keep the rate they began with.
    impl_->paths[path].bytesPerSecond = bytesPerSecond;
}

void TestServer::shiftRanges(const std::string& path, int64_t shift) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paths[path].rangeShift = shift;
}

void TestServer::endEarly(const std::string& path, int64_t bytes, int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    // At least one byte is sent even when `bytes` is 0, and a value at or above the answer's
    // length changes nothing, though it uses up a count.
    script.earlyEndBytes = bytes;
    script.earlyEndCount = count;
}

void TestServer::spoil(const std::string& path, int64_t offset, int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paths[path].spoilOffset = offset;
    impl_->paths[path].spoilCount = count;
}

void TestServer::answerPage(const std::string& path, const std::string& page, bool withLength,
                            int count) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    PathScript& script = impl_->paths[path];
    script.page = std::make_shared<const std::string>(page);
    script.pageWithLength = withLength;
    script.pageCount = count;
}

int64_t TestServer::bytesSent() const {
    // Includes scripted failures and pages, which are added when chosen, but not the texts of 404
    // and 416 answers.
    return impl_->sent.load();
}

void TestServer::clearBytesSent() {
    // An answer still running goes on adding after the reset, so the caller should let transfers
    // finish first.
    impl_->sent = 0;
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A copy made under the lock, which the test can read while further requests arrive.
    return impl_->log;
}

std::vector<RecordedRequest> TestServer::requestsFor(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : impl_->log) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void TestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace testing_support
