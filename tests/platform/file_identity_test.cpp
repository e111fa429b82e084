// The files an elevated launcher writes, cuts, renames, removes or starts are checked on the
// handle it opened: a file of the download folder with a second name (a hard link to a file
// elsewhere) and a file reached through a folder that was turned into a link since the folder was
// trusted are refused by every such call, and nothing is written, cut, moved or removed through
// them. A folder that was a link when it was trusted, and folders never trusted, work as before.
#include "platform/file_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/patient_file_ops.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

const char kTheirs[] = "someone else's file";
const char kName[] = "1.0_p0.setup.exe.crdownload";

// One call of the launcher on `path` in `folder`; true when it acted on the file.
struct Call {
    const char* name;
    std::function<bool(const std::string& folder, const std::string& path)> act;
};

bool opens(const std::string& path, platform::FileOpen mode) {
    std::FILE* file = platform::openRegularFile(path, mode);
    if (!file) return false;
    std::fputs("launcher bytes", file);
    std::fclose(file);
    return true;
}

const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"open to append",
         [](const std::string&, const std::string& p) {
             return opens(p, platform::FileOpen::ReadAppend);
         }},
        {"open to replace",
         [](const std::string&, const std::string& p) {
             return opens(p, platform::FileOpen::Replace);
         }},
        {"open to update",
         [](const std::string&, const std::string& p) {
             return opens(p, platform::FileOpen::Update);
         }},
        {"open existing",
         [](const std::string&, const std::string& p) {
             return opens(p, platform::FileOpen::Existing);
         }},
        {"cut", [](const std::string&, const std::string& p) { return platform::truncateFile(p, 0); }},
        {"rename",
         [](const std::string& folder, const std::string& p) {
             return platform::renameFilePatiently(p, folder + "/setup.exe") ==
                    platform::FileOpResult::Done;
         }},
        {"remove",
         [](const std::string&, const std::string& p) {
             return platform::removeFilePatiently(p) == platform::FileOpResult::Done;
         }},
        {"hold to start",
         [](const std::string&, const std::string& p) {
             std::unique_ptr<platform::HeldFile> held;
             return platform::HeldFile::hold(p, held) == platform::HoldResult::Held;
         }},
    };
    return all;
}

class FileIdentityTest : public ::testing::Test {
  protected:
    // A download folder, trusted while it is a plain folder.
    std::string trustedFolder(const std::string& name) {
        const std::string folder = scratch_.file(name);
        fs::create_directory(folder);
        platform::trustDownloadFolder(folder);
        return folder;
    }

    TempFolder scratch_;
};

TEST_F(FileIdentityTest, AHardLinkToAFileElsewhereIsRefusedByEveryCall) {
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        const std::string folder = trustedFolder(std::string("hard ") + call.name);
        const std::string theirs = scratch_.file(std::string("theirs ") + call.name);
        writeFile(theirs, kTheirs);
        const std::string path = folder + "/" + kName;
        ASSERT_EQ(link(theirs.c_str(), path.c_str()), 0);

        EXPECT_FALSE(call.act(folder, path));
        EXPECT_EQ(readFile(theirs), kTheirs);
        EXPECT_EQ(fs::hard_link_count(theirs), 2u);
        EXPECT_FALSE(fs::exists(folder + "/setup.exe"));
    }
}

TEST_F(FileIdentityTest, AFolderTurnedIntoALinkSinceItWasTrustedIsRefusedByEveryCall) {
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        const std::string folder = trustedFolder(std::string("swapped ") + call.name);
        const std::string elsewhere = scratch_.file(std::string("elsewhere ") + call.name);
        fs::create_directory(elsewhere);
        writeFile(elsewhere + "/" + kName, kTheirs);
        // Someone moves the trusted folder away and puts a link to their own folder in its place.
        fs::rename(folder, folder + ".old");
        fs::create_directory_symlink(elsewhere, folder);

        EXPECT_FALSE(call.act(folder, folder + "/" + kName));
        EXPECT_EQ(readFile(elsewhere + "/" + kName), kTheirs);
        EXPECT_FALSE(fs::exists(elsewhere + "/setup.exe"));
    }
}

// The folder is moved away and a link to someone else's folder put in its place in the moment
// between the check of the file and its rename or removal: the rename or removal still acts in
// the folder that was checked, wherever it lies now, and never through the link.
TEST_F(FileIdentityTest, AFolderSwappedAfterTheCheckDoesNotLeadTheRenameOrRemovalElsewhere) {
    struct Row {
        const char* name;
        std::function<platform::FileOpResult(const std::string& folder, const std::string& path)>
            act;
    };
    const Row rows[] = {
        {"rename",
         [](const std::string& folder, const std::string& path) {
             return platform::renameFilePatiently(path, folder + "/setup.exe");
         }},
        {"remove",
         [](const std::string&, const std::string& path) {
             return platform::removeFilePatiently(path);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = trustedFolder(std::string("raced ") + row.name);
        const std::string elsewhere = scratch_.file(std::string("elsewhere raced ") + row.name);
        fs::create_directory(elsewhere);
        writeFile(elsewhere + "/" + kName, kTheirs);
        writeFile(folder + "/" + kName, "partial");
        platform::PatientFileOpsFakes fakes;
        fakes.afterCheck = [&](const std::string&) {
            fs::rename(folder, folder + ".old");
            fs::create_directory_symlink(elsewhere, folder);
        };
        platform::setPatientFileOpsForTesting(fakes);
        const platform::FileOpResult result = row.act(folder, folder + "/" + kName);
        platform::setPatientFileOpsForTesting({});

        EXPECT_EQ(result, platform::FileOpResult::Done);
        EXPECT_EQ(readFile(elsewhere + "/" + kName), kTheirs);
        EXPECT_FALSE(fs::exists(elsewhere + "/setup.exe"));
        // The launcher's own file went where the checked folder lies now.
        EXPECT_FALSE(fs::exists(folder + ".old/" + kName));
        EXPECT_EQ(fs::exists(folder + ".old/setup.exe"), std::string(row.name) == "rename");
    }
}

TEST_F(FileIdentityTest, OwnFilesAndAFolderThatWasALinkWhenTrustedWorkAsBefore) {
    for (const bool folderIsALink : {false, true}) {
        for (const Call& call : calls()) {
            SCOPED_TRACE(std::string(call.name) + (folderIsALink ? ", linked folder" : ""));
            std::string folder = scratch_.file(std::string("own ") + call.name +
                                               (folderIsALink ? " link" : ""));
            if (folderIsALink) {
                fs::create_directory(folder + " target");
                fs::create_directory_symlink(folder + " target", folder);
            } else {
                fs::create_directory(folder);
            }
            platform::trustDownloadFolder(folder);
            const std::string path = folder + "/" + kName;
            writeFile(path, "partial");
            EXPECT_TRUE(call.act(folder, path));
        }
    }
}

TEST_F(FileIdentityTest, FilesOfFoldersNeverTrustedAreTakenAsBefore) {
    const std::string theirs = scratch_.file("theirs");
    writeFile(theirs, kTheirs);
    const std::string path = scratch_.file(kName);
    ASSERT_EQ(link(theirs.c_str(), path.c_str()), 0);
    std::unique_ptr<platform::HeldFile> held;
    EXPECT_EQ(platform::HeldFile::hold(path, held), platform::HoldResult::Held);
}

}  // namespace
