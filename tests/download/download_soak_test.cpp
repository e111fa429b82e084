// A randomized soak of the whole download run: for each seed, a small release (a few packets,
// some in pieces, some whole, some with mirrors) over 1 to 4 connections on the test publisher
// server, and random events at random times drawn from the seed: pause and continue, connections
// cut or stalled mid-body, 200 pages answering ranges (with and without a length), a mirror
// serving an older build without ranges, answers longer than the packet, the launcher's own files
// held by another program for a while, and the state torn down and a new one started over the
// same folder (a restart). Then the faults stop and the run must complete.
//
// Checked at every booking and at the end: a packet is booked only while its final file matches
// its MD5 (hashed on the UI turn that sees it done); every packet completes once the faults stop;
// the server sends at most twice the release plus a small constant; nothing outside the download
// folder is created or changed.
//
// Each seed prints itself and its events. Replay one: ORV_SOAK_SEED=N. A range: ORV_SOAK_FIRST
// and ORV_SOAK_COUNT. The event kinds: ORV_SOAK_EVENTS, a comma-separated list of the names in
// kEventNames (default: all of them). The seed fixes the release, the events and their times; the
// threads' interleaving around them is the machine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/file_path.h"
#include "platform/patient_file_ops.h"
#include "tests/support/download_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::nativePath;
using testing_support::bodyOf;
using testing_support::md5Of;
using testing_support::readFile;

enum class EventKind {
    PauseContinue,
    Cut,
    Stall,
    PageWithLength,
    PageWithoutLength,
    OlderMirror,
    LongerAnswer,
    HeldFiles,
    Restart,
};

struct EventName {
    EventKind kind;
    const char* name;
};
constexpr EventName kEventNames[] = {
    {EventKind::PauseContinue, "pause"},       {EventKind::Cut, "cut"},
    {EventKind::Stall, "stall"},               {EventKind::PageWithLength, "page"},
    {EventKind::PageWithoutLength, "chunked-page"},
    {EventKind::OlderMirror, "older-mirror"}, {EventKind::LongerAnswer, "longer"},
    {EventKind::HeldFiles, "held"},            {EventKind::Restart, "restart"},
};

const char* nameOf(EventKind kind) {
    for (const EventName& entry : kEventNames) {
        if (entry.kind == kind) return entry.name;
    }
    return "?";
}

// The server's bytes beyond twice the release that the bound allows: the pages, the failure
// bodies and what a cut answer had sent into the connection's buffers before it stopped.
constexpr int64_t kServedSlack = 256 * 1024;

struct SoakPacket {
    std::string name;
    std::string body;
    std::string older;  // an older build of the same size
    int64_t pieceSize = 0;
    int mirrors = 0;
    std::vector<std::string> paths;  // the primary's, then each mirror's
};

struct SoakEvent {
    std::chrono::milliseconds at{0};  // after the start
    EventKind kind = EventKind::Cut;
    size_t packet = 0;
    size_t address = 0;  // 0: the primary, m + 1: mirror m
    int64_t bytes = 0;
    std::chrono::milliseconds span{0};
    int count = 1;
};

struct SoakPlan {
    uint64_t seed = 0;
    int connections = 1;
    int64_t throttle = 0;  // bytes per second of every answer
    std::vector<SoakPacket> packets;
    std::vector<SoakEvent> events;
    std::chrono::milliseconds faultPhase{0};
};

int64_t draw(std::mt19937_64& random, int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
}

std::string describe(const SoakPlan& plan) {
    std::ostringstream out;
    out << "seed " << plan.seed << ": " << plan.connections << " connection(s), "
        << plan.throttle / 1024 << " KiB/s, faults for " << plan.faultPhase.count() << " ms\n";
    for (const SoakPacket& packet : plan.packets) {
        out << "  packet " << packet.name << " " << packet.body.size() << " bytes, "
            << (packet.pieceSize ? "pieces of " + std::to_string(packet.pieceSize) : "whole")
            << ", " << packet.mirrors << " mirror(s)\n";
    }
    for (const SoakEvent& event : plan.events) {
        out << "  at " << event.at.count() << " ms " << nameOf(event.kind) << " packet "
            << event.packet << " address " << event.address << " bytes " << event.bytes
            << " span " << event.span.count() << " ms count " << event.count << "\n";
    }
    return out.str();
}

// The event kinds ORV_SOAK_EVENTS names, or every kind.
std::set<EventKind> enabledKinds() {
    std::set<EventKind> kinds;
    const char* list = std::getenv("ORV_SOAK_EVENTS");
    for (const EventName& entry : kEventNames) {
        if (!list || !*list) {
            kinds.insert(entry.kind);
            continue;
        }
        std::stringstream names(list);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (name == entry.name) kinds.insert(entry.kind);
        }
    }
    return kinds;
}

SoakPlan planFor(uint64_t seed, const std::set<EventKind>& kinds) {
    std::mt19937_64 random(seed);
    SoakPlan plan;
    plan.seed = seed;
    plan.connections = static_cast<int>(draw(random, 1, 4));
    // Slow enough that the events land while bodies flow.
    plan.throttle = draw(random, 64, 256) * 1024;
    const int count = static_cast<int>(draw(random, 2, 4));
    const bool installer = draw(random, 0, 1) == 1;
    for (int i = 0; i < count; ++i) {
        SoakPacket packet;
        const std::string tag = "s" + std::to_string(seed) + "_" + std::to_string(i);
        packet.name = installer && i == count - 1 ? "setup_" + tag + ".exe" : tag + ".bin";
        const int64_t size = draw(random, 1, 4) == 1 ? draw(random, 1, 20000)
                                                     : draw(random, 20000, 400000);
        packet.body = bodyOf(static_cast<size_t>(size), static_cast<unsigned>(seed * 7 + i));
        packet.older = packet.body;
        for (int flip = 0; flip < 3; ++flip) {
            packet.older[static_cast<size_t>(draw(random, 0, size - 1))] ^= 0x5a;
        }
        if (draw(random, 0, 4) >= 2) packet.pieceSize = draw(random, 0, 1) ? 16384 : 32768;
        packet.mirrors = static_cast<int>(draw(random, 0, 2));
        packet.paths.push_back("/files/" + packet.name);
        for (int m = 0; m < packet.mirrors; ++m) {
            packet.paths.push_back("/mirror" + std::to_string(m) + "/" + packet.name);
        }
        plan.packets.push_back(packet);
    }
    // The faults last about as long as the release would take without them.
    int64_t release = 0;
    for (const SoakPacket& packet : plan.packets) release += packet.body.size();
    const int64_t expected = release * 1000 / (plan.throttle * plan.connections);
    plan.faultPhase = std::chrono::milliseconds(
        std::clamp<int64_t>(expected * draw(random, 50, 120) / 100, 300, 5000));
    const std::vector<EventKind> allowed(kinds.begin(), kinds.end());
    if (allowed.empty()) return plan;
    const int events = static_cast<int>(draw(random, 3, 12));
    for (int e = 0; e < events; ++e) {
        SoakEvent event;
        event.at = std::chrono::milliseconds(draw(random, 0, plan.faultPhase.count()));
        event.kind = allowed[static_cast<size_t>(draw(random, 0, allowed.size() - 1))];
        event.packet = static_cast<size_t>(draw(random, 0, count - 1));
        const SoakPacket& packet = plan.packets[event.packet];
        // The primary address is the one every packet asks first: half the faults are its.
        event.address = draw(random, 0, 1) ? 0 : static_cast<size_t>(draw(random, 0, packet.mirrors));
        event.bytes = draw(random, 0, static_cast<int64_t>(packet.body.size()));
        event.span = std::chrono::milliseconds(draw(random, 50, 2500));
        // Now and then a fault lasts for the whole fault phase.
        event.count = draw(random, 0, 5) == 0 ? -1 : static_cast<int>(draw(random, 1, 3));
        if (event.kind == EventKind::OlderMirror) {
            // A mirror's fault: a packet without one has none to lie.
            if (packet.mirrors == 0) continue;
            if (event.address == 0) event.address = 1;
        }
        plan.events.push_back(event);
    }
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const SoakEvent& a, const SoakEvent& b) { return a.at < b.at; });
    return plan;
}

// path -> (size, last write) of every file and folder under `root` outside `skipped`.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const fs::path& root,
                                                                        const fs::path& skipped) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path() == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        const uintmax_t size = it->is_regular_file(ignored) ? it->file_size(ignored) : 0;
        entries[it->path().u8string()] = {size, it->last_write_time(ignored)};
    }
    return entries;
}

class DownloadSoakTest : public testing_support::DownloadRunFixture {
  protected:
    void SetUp() override {
        DownloadRunFixture::SetUp();
        // A stall shows within 2 s instead of 30.
        network::TransferLimits limits;
        limits.stallSeconds = 2;
        network::HttpClient::destroyInstance();
        network::HttpClient::setTransferLimits(limits);
        // Another program holds the launcher's files while holdUntil_ lies ahead.
        auto holdUntil = holdUntil_;
        auto held = [holdUntil] {
            return Clock::now().time_since_epoch().count() < holdUntil->load();
        };
        platform::PatientFileOpsFakes fakes;
        fakes.renameAttempt = [held](const std::string& from, const std::string& to) {
            return held() ? platform::FileOpAttempt::Busy : platform::systemRenameAttempt(from, to);
        };
        fakes.removeAttempt = [held](const std::string& path) {
            return held() ? platform::FileOpAttempt::Busy : platform::systemRemoveAttempt(path);
        };
        platform::setPatientFileOpsForTesting(fakes);
    }

    void TearDown() override {
        holdUntil_->store(0);
        DownloadRunFixture::TearDown();
        platform::setPatientFileOpsForTesting(platform::PatientFileOpsFakes());
        network::HttpClient::destroyInstance();
        network::HttpClient::setTransferLimits(network::TransferLimits());
    }

    // Announces the plan's packets to the controller as an update check would, with fresh
    // records (the state that had the old ones is gone).
    void announcePlan(const SoakPlan& plan) {
        controller_->setManifestVersion("1.0");
        controller_->setInstallerFileName(installerOf(plan));
        controller_->setConnections(plan.connections);
        for (size_t i = 0; i < plan.packets.size(); ++i) {
            const SoakPacket& soak = plan.packets[i];
            auto packet = std::make_shared<UpdatePacketInfo>();
            packet->size = static_cast<int64_t>(soak.body.size());
            packet->remaining = packet->size;
            packet->addr = server_.url(soak.paths[0]);
            for (size_t m = 1; m < soak.paths.size(); ++m) {
                packet->mirrors.push_back(server_.url(soak.paths[m]));
            }
            packet->md5 = md5Of(soak.body);
            packet->name = soak.name;
            if (soak.pieceSize > 0) {
                packet->pieceSize = soak.pieceSize;
                for (size_t at = 0; at < soak.body.size(); at += soak.pieceSize) {
                    packet->pieceMd5.push_back(
                        md5Of(soak.body.substr(at, static_cast<size_t>(soak.pieceSize))));
                }
            }
            announce(static_cast<int>(i), packet);
        }
    }

    static std::string installerOf(const SoakPlan& plan) {
        for (const SoakPacket& packet : plan.packets) {
            if (packet.name.rfind("setup_", 0) == 0) return packet.name;
        }
        return "setup.exe";
    }

    // Every path answers its packet honestly again, at the plan's pace.
    void serveHonestly(const SoakPlan& plan) {
        for (const SoakPacket& packet : plan.packets) {
            for (const std::string& path : packet.paths) {
                server_.serve(path, packet.body);
                server_.ignoreRanges(path, false);
                server_.sendChunked(path, false);
                server_.cutAfter(path, 0, 0);
                server_.stall(path, 0ms, -1, 0);
                server_.answerPage(path, std::string(), true, 0);
                server_.throttle(path, plan.throttle);
            }
        }
    }

    void apply(const SoakPlan& plan, const SoakEvent& event) {
        const SoakPacket& packet = plan.packets[event.packet];
        const std::string& path = packet.paths[std::min(event.address, packet.paths.size() - 1)];
        const std::string page =
            "<html><head><title>Sign in</title></head><body>" + std::string(3000, 'p') +
            "</body></html>";
        switch (event.kind) {
            case EventKind::PauseContinue:
                controller_->pauseAllDownloads();
                continueAt_ = Clock::now() + event.span / 4;
                break;
            case EventKind::Cut:
                server_.cutAfter(path, event.bytes / 2, event.count);
                break;
            case EventKind::Stall:
                server_.stall(path, event.span * 2, event.bytes / 2, 1);
                break;
            case EventKind::PageWithLength:
            case EventKind::PageWithoutLength:
                server_.answerPage(path, page, event.kind == EventKind::PageWithLength,
                                   event.count);
                break;
            case EventKind::OlderMirror:
                server_.serve(path, packet.older);
                server_.ignoreRanges(path);
                break;
            case EventKind::LongerAnswer:
                server_.serve(path, packet.body + std::string(static_cast<size_t>(event.bytes % 5000 + 1), 'x'));
                server_.sendChunked(path, event.bytes % 2 == 1);
                break;
            case EventKind::HeldFiles:
                holdUntil_->store((Clock::now() + event.span).time_since_epoch().count());
                // Half the time the player pauses while a rename or removal waits for the file,
                // and continues soon after.
                if (event.bytes % 2 == 0) pauseAt_ = Clock::now() + event.span / 3;
                break;
            case EventKind::Restart:
                restart(plan);
                break;
        }
    }

    // The launcher ends and starts again over the same folder: the state goes without its
    // clean-up (as when the process ends), the transfers stop, and a new state takes the
    // release's packets over and starts.
    void restart(const SoakPlan& plan) {
        network::stopAllDownloads();
        controller_->resetForTesting();
        network::setDownloadsStopped(false);
        continueAt_.reset();
        announcePlan(plan);
        start();
    }

    // The player's continue: downloads allowed again and the start event.
    void continueRun() {
        continueAt_.reset();
        if (!downloadState()) return;
        network::setDownloadsStopped(false);
        controller_->postEvent(kStartEvent);
    }

    // Hashes the final file of every packet the run has booked since the last turn; a booking
    // whose file differs from its MD5 is recorded in failures_.
    void checkBookings() {
        DownloadState* state = downloadState();
        if (state) {
            auto table = state->packetTable();
            if (tables_.empty() || tables_.back() != table) tables_.push_back(table);
        }
        for (const auto& table : tables_) {
            for (const auto& entry : table->entries()) {
                if (entry.second.status == PacketStatus::GivenUp) givenUp_ = true;
                if (entry.second.status != PacketStatus::Done) continue;
                const auto seen = std::make_pair(table.get(), entry.first);
                if (!booked_.insert(seen).second) continue;
                const std::string final = finalPath(entry.second.packet->name);
                if (md5Of(readFile(final)) != entry.second.packet->md5) {
                    failures_.push_back("booked while its final file differs from its MD5: " +
                                        entry.second.packet->name);
                }
            }
        }
    }

    // One turn of the UI thread and of the soak's watch over it.
    void turn() {
        Fl::wait(0.01);
        network::HttpClient::getInstance()->runUiTasks();
        checkBookings();
        if (pauseAt_ && Clock::now() >= *pauseAt_ && !quiet_) {
            pauseAt_.reset();
            controller_->pauseAllDownloads();
            continueAt_ = Clock::now() + 100ms;
        }
        if (continueAt_ && Clock::now() >= *continueAt_) continueRun();
        // A run that paused itself with a message waits for the player, who continues it.
        DownloadState* state = downloadState();
        if (state && !state->running() && !continueAt_) {
            ++selfPauses_;
            continueAt_ = Clock::now() + (quiet_ ? 0ms : 300ms);
        }
    }

    void runSeed(uint64_t seed, const std::set<EventKind>& kinds) {
        const SoakPlan plan = planFor(seed, kinds);
        const std::string description = describe(plan);
        std::cout << description << std::flush;
        SCOPED_TRACE(description);
        const auto began = Clock::now();

        tables_.clear();
        booked_.clear();
        failures_.clear();
        warnings_.clear();
        givenUp_ = false;
        selfPauses_ = 0;
        quiet_ = false;
        continueAt_.reset();
        pauseAt_.reset();
        server_.clearRequests();
        server_.clearBytesSent();
        serveHonestly(plan);
        const fs::path root = nativePath(root_.path());
        const fs::path folder = nativePath(folder_);
        const auto outside = snapshot(root, folder);

        announcePlan(plan);
        start();
        size_t next = 0;
        const auto faultEnd = began + plan.faultPhase;
        while (Clock::now() < faultEnd && !launched() && !givenUp_ && failures_.empty()) {
            while (next < plan.events.size() && Clock::now() >= began + plan.events[next].at) {
                apply(plan, plan.events[next++]);
            }
            turn();
        }
        // The faults stop; the run must complete.
        quiet_ = true;
        holdUntil_->store(0);
        serveHonestly(plan);
        if (continueAt_) continueAt_ = Clock::now();
        const auto quietFrom = Clock::now();
        while (!launched() && !givenUp_ && Clock::now() < quietFrom + 90s) turn();
        checkBookings();

        EXPECT_TRUE(launched()) << "the run did not complete once the faults stopped (seed "
                                << seed << ", packets given up: " << givenUp_ << ")";
        for (const std::string& failure : failures_) ADD_FAILURE() << failure;
        for (const SoakPacket& packet : plan.packets) {
            EXPECT_TRUE(readFile(finalPath(packet.name)) == packet.body) << packet.name;
        }
        int64_t release = 0;
        for (const SoakPacket& packet : plan.packets) release += packet.body.size();
        const int64_t sent = server_.bytesSent();
        EXPECT_LE(sent, 2 * release + kServedSlack) << "release " << release;
        EXPECT_EQ(snapshot(root, folder), outside) << "something outside the download folder";
        std::cout << "seed " << seed << ": " << (launched() ? "completed" : "NOT completed")
                  << " in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began)
                         .count()
                  << " ms, served " << sent << " of " << release << " bytes, "
                  << server_.requests().size() << " requests, " << next << " of "
                  << plan.events.size() << " events, " << selfPauses_
                  << " pause(s) with a message, " << warnings_.size() << " message(s)"
                  << std::endl;
        // The messages the run showed, each once, with how often.
        std::map<std::string, int> shown;
        for (const std::string& warning : warnings_) shown[warning] += 1;
        for (const auto& entry : shown) {
            std::cout << "  " << entry.second << " x " << entry.first << std::endl;
        }

        // Nothing of this seed reaches the next one: its files have names of their own.
        network::stopAllDownloads();
        controller_->resetForTesting();
        network::setDownloadsStopped(false);
        tables_.clear();
    }

    std::shared_ptr<std::atomic<Clock::rep>> holdUntil_ =
        std::make_shared<std::atomic<Clock::rep>>(0);
    std::optional<Clock::time_point> continueAt_;
    std::optional<Clock::time_point> pauseAt_;
    std::vector<std::shared_ptr<const PacketTable>> tables_;
    std::set<std::pair<const PacketTable*, std::string>> booked_;
    std::vector<std::string> failures_;
    bool givenUp_ = false;
    bool quiet_ = false;
    int selfPauses_ = 0;
};

uint64_t environmentNumber(const char* name, uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST_F(DownloadSoakTest, EveryPacketCompletesAndNothingButThePacketIsEverBooked) {
    const std::set<EventKind> kinds = enabledKinds();
    uint64_t first = environmentNumber("ORV_SOAK_FIRST", 1);
    uint64_t count = environmentNumber("ORV_SOAK_COUNT", 36);
    if (std::getenv("ORV_SOAK_SEED")) {
        first = environmentNumber("ORV_SOAK_SEED", 1);
        count = 1;
    }
    for (uint64_t seed = first; seed < first + count; ++seed) {
        runSeed(seed, kinds);
        if (HasFailure()) {
            std::cout << "replay: ORV_SOAK_SEED=" << seed << std::endl;
            break;
        }
    }
}

}  // namespace
