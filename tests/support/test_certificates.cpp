#include "tests/support/test_certificates.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// Certificates are valid for three days; a set older than one is made again.
bool isFresh(const fs::path& folder) {
    std::error_code error;
    const auto written = fs::last_write_time(folder / "untrusted.pem", error);
    if (error) return false;
    return fs::file_time_type::clock::now() - written < std::chrono::hours(24);
}

// Makes the set in a folder of its own, then moves it into place in one step, so that test
// processes running at the same time never see half a set.
bool makeSet(const fs::path& folder) {
    if (isFresh(folder)) return true;
    std::error_code error;
    const fs::path scratch =
        folder.parent_path() / ("test-tls-" + std::to_string(std::random_device()()));
    const std::string command = std::string("bash '") + ORV_TEST_SOURCE_DIR +
                                "/tests/support/make_test_certificates.sh' '" + scratch.string() +
                                "'";
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(scratch, error);
        return false;
    }
    // A fresh set another process put in place meanwhile may be in use: it is kept.
    if (!isFresh(folder)) {
        fs::remove_all(folder, error);
        fs::rename(scratch, folder, error);
    }
    fs::remove_all(scratch, error);
    return isFresh(folder);
}

}  // namespace

const TestCertificates& testCertificates() {
    static const TestCertificates made = [] {
        TestCertificates result;
        const fs::path folder = fs::path(ORV_TEST_BINARY_DIR) / "test-tls";
        if (!makeSet(folder)) return result;
        result.made = true;
        result.caFile = (folder / "ca.pem").string();
        result.server = {(folder / "server.pem").string(), (folder / "server.key").string()};
        result.untrusted = {(folder / "untrusted.pem").string(),
                            (folder / "untrusted.key").string()};
        setenv("SSL_CERT_FILE", result.caFile.c_str(), 1);
        return result;
    }();
    return made;
}

}  // namespace testing_support
