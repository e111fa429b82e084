// The user's proxy settings on Windows: written into this user's registry as the Internet Options
// keep them (the connection settings record that WinHTTP reads), then read back by the
// platform layer and used by a real download through the tests' own proxy. The settings found
// before the test are put back afterwards.
#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "network/download_file.h"
#include "network/http_client.h"
#include "network/ui_task_queue.h"
#include "platform/system_proxy.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_proxy.h"

namespace {

using platform::ProxyChoice;

const wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

// The record's flags: which of the connection's proxy settings are switched on.
enum SettingFlags : DWORD {
    kDirect = 0x1,
    kManualProxy = 0x2,
    kScriptUrl = 0x4,
    kAutoDetect = 0x8,
};

// The connection settings record: version, change counter, flags, then the proxy list, the
// bypass list and the script URL, each as a byte count and its bytes.
std::vector<BYTE> settingsRecord(DWORD flags, const std::string& proxy, const std::string& bypass,
                                 const std::string& scriptUrl) {
    std::vector<BYTE> record;
    auto number = [&record](DWORD value) {
        for (int shift = 0; shift < 32; shift += 8) record.push_back((value >> shift) & 0xff);
    };
    auto text = [&](const std::string& value) {
        number(static_cast<DWORD>(value.size()));
        record.insert(record.end(), value.begin(), value.end());
    };
    number(0x46);
    number(1);
    number(flags);
    text(proxy);
    text(bypass);
    text(scriptUrl);
    record.resize(record.size() + 32, 0);  // the detection results that follow: none
    return record;
}

// The product's UI thread set-up: FLTK locked, the loop woken by the client's workers.
class FltkLockEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Fl::lock();
        network::setUiWakeUp([] { Fl::awake(); });
    }
};
const ::testing::Environment* const fltkLock =
    ::testing::AddGlobalTestEnvironment(new FltkLockEnvironment);

class WinSystemProxy : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(proxy.port(), 0);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD size = 0;
        hadSettings = RegQueryValueExW(key, kSettingsValue, nullptr, nullptr, nullptr, &size) ==
                      ERROR_SUCCESS;
        if (hadSettings) {
            savedSettings.resize(size);
            RegQueryValueExW(key, kSettingsValue, nullptr, nullptr, savedSettings.data(), &size);
        }
    }

    void TearDown() override {
        if (hadSettings) {
            RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, savedSettings.data(),
                           static_cast<DWORD>(savedSettings.size()));
        } else {
            RegDeleteValueW(key, kSettingsValue);
        }
        RegCloseKey(key);
        network::HttpClient::destroyInstance();
    }

    void writeSettings(DWORD flags, const std::string& proxyList, const std::string& bypass,
                       const std::string& scriptUrl) {
        const std::vector<BYTE> record = settingsRecord(flags, proxyList, bypass, scriptUrl);
        ASSERT_EQ(RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, record.data(),
                                 static_cast<DWORD>(record.size())),
                  ERROR_SUCCESS);
    }

    // Downloads `url` through the network layer; the completion's success and code.
    std::pair<bool, long> download(const std::string& url, const std::string& file) {
        bool finished = false;
        std::pair<bool, long> result{false, 0};
        const network::DownloadStart started =
            network::downloadFile("UPDATE_PACKET", url.c_str(), network::HttpRequest::Get,
                                  [&](std::string, std::string, bool succeeded, long code) {
                                      result = {succeeded, code};
                                      finished = true;
                                  },
                                  file.c_str(), {nullptr, false, true, nullptr});
        EXPECT_EQ(started, network::DownloadStart::Started);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            Fl::wait(0.02);
            network::HttpClient::getInstance()->runUiTasks();
        }
        EXPECT_TRUE(finished) << url;
        return result;
    }

    testing_support::TestProxy proxy;
    testing_support::TempFolder folder;
    HKEY key = nullptr;
    bool hadSettings = false;
    std::vector<BYTE> savedSettings;
};

TEST_F(WinSystemProxy, AProxySetByHandCarriesTheDownloadExceptForBypassedHosts) {
    proxy.answerFor("orv-origin.test", "through the proxy");
    writeSettings(kDirect | kManualProxy, "http=" + proxy.url().substr(7) + ";https=other:1",
                  "<local>;*.bypassed.test", "");

    const ProxyChoice chosen = platform::systemProxyFor("http://orv-origin.test/a.pak");
    EXPECT_EQ(chosen.kind, ProxyChoice::Kind::Proxy);
    EXPECT_EQ(chosen.proxy, proxy.url());
    EXPECT_EQ(chosen.noProxy, "bypassed.test");
    EXPECT_EQ(platform::systemProxyFor("https://orv-origin.test/a.pak").proxy, "http://other:1");
    EXPECT_EQ(platform::systemProxyFor("http://cdn.bypassed.test/a.pak").kind,
              ProxyChoice::Kind::Direct);
    EXPECT_EQ(platform::systemProxyFor("http://intranet/a.pak").kind, ProxyChoice::Kind::Direct);

    // A host no resolver knows: only the proxy can answer for it.
    const std::string file = folder.file("a.pak");
    const std::pair<bool, long> done = download("http://orv-origin.test/a.pak", file);
    EXPECT_TRUE(done.first);
    EXPECT_EQ(done.second, 200);
    EXPECT_EQ(testing_support::readFile(file), "through the proxy");
    EXPECT_EQ(proxy.requestLines(),
              std::vector<std::string>{"GET http://orv-origin.test/a.pak HTTP/1.1"});
}

TEST_F(WinSystemProxy, WithoutAProxyTheConnectionIsDirect) {
    writeSettings(kDirect, "", "", "");
    EXPECT_EQ(platform::systemProxyFor("http://orv-origin.test/a.pak").kind,
              ProxyChoice::Kind::Direct);
}

TEST_F(WinSystemProxy, AnAutomaticConfigurationScriptChoosesPerHost) {
    const std::string self = "127.0.0.1:" + std::to_string(proxy.port());
    proxy.answerFor(self,
                    "function FindProxyForURL(url, host) {\n"
                    "  if (host == \"direct.test\") return \"DIRECT\";\n"
                    "  return \"PROXY " +
                        self +
                        "; PROXY 127.0.0.1:9\";\n"
                        "}\n");
    proxy.answerFor("orv-scripted.test", "chosen by the script");
    writeSettings(kDirect | kScriptUrl, "", "", "http://" + self + "/proxy.pac");

    const ProxyChoice chosen = platform::systemProxyFor("http://orv-scripted.test/b.pak");
    EXPECT_EQ(chosen.kind, ProxyChoice::Kind::Proxy);
    EXPECT_EQ(chosen.proxy, "http://" + self);
    EXPECT_EQ(platform::systemProxyFor("http://direct.test/b.pak").kind, ProxyChoice::Kind::Direct);

    const std::string file = folder.file("b.pak");
    const std::pair<bool, long> done = download("http://orv-scripted.test/b.pak", file);
    EXPECT_TRUE(done.first);
    EXPECT_EQ(testing_support::readFile(file), "chosen by the script");
    // The script came from the proxy's own address, the file through the proxy it named.
    const std::vector<std::string> lines = proxy.requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "GET /proxy.pac HTTP/1.1");
    EXPECT_EQ(lines.back(), "GET http://orv-scripted.test/b.pak HTTP/1.1");
}

TEST_F(WinSystemProxy, AProxyThatAsksForCredentialsIsReportedAsSuch) {
    proxy.askForCredentials();
    writeSettings(kDirect | kManualProxy, proxy.url().substr(7), "", "");
    const std::pair<bool, long> done =
        download("http://orv-origin.test/c.pak", folder.file("c.pak"));
    EXPECT_FALSE(done.first);
    EXPECT_EQ(done.second, network::kProxyAuthCode);
}

// Automatic detection finds nothing here: no proxy, and it is not tried again for every host.
TEST_F(WinSystemProxy, AutomaticDetectionThatFindsNothingMeansDirect) {
    writeSettings(kDirect | kAutoDetect, "", "", "");
    EXPECT_EQ(platform::systemProxyFor("http://first.test/a.pak").kind, ProxyChoice::Kind::Direct);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::systemProxyFor("http://second.test/a.pak").kind, ProxyChoice::Kind::Direct);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

}  // namespace
