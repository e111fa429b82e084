// An in-process test publisher server on 127.0.0.1 with byte ranges and scripted faults.
// Construct, serve bytes at paths, script faults, read the request log; stops when destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// One request as the server saw it.
struct RecordedRequest {
    std::string path;
    std::string range;   // the Range header, empty when absent
    std::string method;  // "GET", "POST", "PUT" or "DELETE"
    std::string body;    // the request body (POST and PUT)
    int remotePort = 0;  // the client's port: the same for requests over one connection
};

// A certificate and its private key in PEM files, for a server that speaks TLS.
struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

class TestServer {
  public:
    // How long a connection may stay idle between requests before the server closes it. The
    // launcher keeps its connections open for reuse, and stopping the server waits until they
    // are closed (with the library's default of 5 s, the end of nearly every test waited that
    // long); a test that checks the reuse itself keeps them longer.
    static constexpr std::chrono::seconds kKeepIdle{1};

    // Binds 127.0.0.1 on an ephemeral port and starts serving on a thread of its own.
    explicit TestServer(std::chrono::seconds keepIdle = kKeepIdle);
    // The same over TLS with `identity` (url() then names https). Where the library is built
    // without TLS (the Windows tests) no server starts: port() is -1.
    explicit TestServer(const TlsIdentity& identity);
    ~TestServer();

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" (https with TLS) followed by `path` (which starts with "/").
    std::string url(const std::string& path) const;

    // Serves `body` at `path`: 200 in full, or 206 from N for "Range: bytes=N-"; a start at or
    // past the end answers 416.
    void serve(const std::string& path, const std::string& body);
    // Serves `size` zero bytes at `path` like serve(), made as they are sent: a body of several
    // GiB without holding it.
    void serveZeros(const std::string& path, int64_t size);
    // The next request of `path` is answered with what is served now; from the one after on,
    // `body` is served: a publisher replacing the file right after a client fetched it.
    void replaceAfterNext(const std::string& path, const std::string& body);
    // Removes the path: it then answers 404.
    void remove(const std::string& path);

    // The next `count` requests of `path` answer `status` with a short body (count < 0: always).
    void failNext(const std::string& path, int status, int count);
    // Each of the next `count` requests of `path` sends `bytes` body bytes, then cuts the
    // connection (count < 0: always).
    void cutAfter(const std::string& path, int64_t bytes, int count = 1);
    // Each of the next `count` requests of `path` waits `delay` before the headers
    // (afterBytes < 0) or after `afterBytes` body bytes (count < 0: always).
    void stall(const std::string& path, std::chrono::milliseconds delay, int64_t afterBytes = -1,
               int count = 1);
    // From now until releaseAnswers() (or the server's end), every answer waits before its
    // status line: requests are recorded as they arrive, and none of them ends meanwhile. A test
    // sees which requests travel at once by construction, however slowly the client or the
    // server's own threads get going (a sanitizer build on a loaded machine), instead of by a
    // delay that must outlast them. Requests held when the server ends get no answer.
    void holdAnswers();
    void releaseAnswers();
    // From now until releaseRange(path), answers of `path` to a range that begins at byte
    // `first` wait before their status line (the others go on): a test decides when that run
    // ends, after the others, instead of a delay that must outlast them.
    void holdRange(const std::string& path, int64_t first);
    void releaseRange(const std::string& path);
    // Requests of `path` answer 302 to `target`: a path on this server, or a whole URL when it
    // names a scheme ("file:///...", "ftp://...").
    void redirect(const std::string& path, const std::string& target);
    // Range requests of `path` are answered like plain ones: 200 and the whole body, as some
    // servers and caches do (`ignore` false restores ranges).
    void ignoreRanges(const std::string& path, bool ignore = true);
    // `path` is streamed in chunks without a Content-Length (`chunked` false restores it).
    void sendChunked(const std::string& path, bool chunked = true);
    // Bodies of `path` flow at about `bytesPerSecond` (0 restores full speed).
    void throttle(const std::string& path, int64_t bytesPerSecond);
    // Range requests of `path` are answered 206 with the bytes from `shift` bytes after the asked
    // offset, and a Content-Range that says so (0 restores honest ranges).
    void shiftRanges(const std::string& path, int64_t shift);
    // Each of the next `count` answers of `path` (200 or 206) ends after `bytes` body bytes with a
    // matching length, as a complete answer (count < 0: always).
    void endEarly(const std::string& path, int64_t bytes, int count = 1);

    // Each of the next `count` answers of `path` that carry byte `offset` carries it changed
    // (count < 0: always).
    void spoil(const std::string& path, int64_t offset, int count = 1);
    // Each of the next `count` requests of `path`, ranged or not, is answered 200 with `page`
    // (a captive portal's or a "not found" page served as a success), with a Content-Length or
    // streamed without one (count < 0: always). Comes before every other fault but failNext.
    void answerPage(const std::string& path, const std::string& page, bool withLength,
                    int count = 1);

    // Body bytes the server has sent so far, over every path (scripted pages and failures
    // included), and the reset of that count.
    int64_t bytesSent() const;
    void clearBytesSent();

    // Every request so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // The requests of one path.
    std::vector<RecordedRequest> requestsFor(const std::string& path) const;
    void clearRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
