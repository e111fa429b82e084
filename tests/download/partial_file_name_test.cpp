// Which ".crdownload" names are the launcher's own partial files, and which ".pieces" names their
// journals.
#include "download/partial_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* name;
    bool own;
};

TEST(PartialFileNameTest, OnlyTheLaunchersShapeIsItsOwn) {
    const NameCase cases[] = {
        // The launcher's names, of this version and of older ones.
        {"1.0_p0.data1.pak.crdownload", true},
        {"0.9_p12.old.bin.crdownload", true},
        {"2.0.1_p3.setup.exe.crdownload", true},
        {"v_p1_p2.x.crdownload", true},           // a version holding "_p" itself
        {"1.0_p0.a.b.c.crdownload", true},        // a packet name with dots
        {"石沼_p0.客户端.pak.crdownload", true},  // texts beyond ASCII
        // Browsers' and other programs' files.
        {"setup.exe.crdownload", false},
        {"Unconfirmed 123456.crdownload", false},
        {"game_client.zip.crdownload", false},
        {"_p0.x.crdownload", false},         // no version
        {"1.0_p.x.crdownload", false},       // no index
        {"1.0_px.x.crdownload", false},      // index not a number
        {"1.0_p0.crdownload", false},        // no packet name
        {"1.0_p0..crdownload", false},       // an empty packet name
        {"1.0_p0x.crdownload", false},       // no dot after the index
        {"1.0_p0.x.crdownload.txt", false},  // another extension
        {"1.0_p0.x.CRDOWNLOAD", false},      // the launcher writes lower case only
        {".crdownload", false},
        {"", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(isLauncherPartialFileName(c.name), c.own) << c.name;
    }
}

TEST(PartialFileNameTest, OnlyJournalsOfItsOwnPartialFilesAreItsOwn) {
    const NameCase cases[] = {
        {"1.0_p0.data1.pak.crdownload.pieces", true},
        {"0.9_p12.old.bin.crdownload.pieces", true},
        {"1.0_p0.data1.pak.crdownload", false},  // the partial file itself
        {"setup.exe.crdownload.pieces", false},  // beside a browser's file
        {"1.0_p0.data1.pak.pieces", false},      // not beside a partial file
        {"1.0_p0.data1.pak.crdownload.pieces.new", true},  // left by a kill before its rename
        {"1.0_p0.data1.pak.crdownload.pieces.new.new", false},
        {"setup.exe.crdownload.pieces.new", false},
        {"1.0_p0.data1.pak.crdownload.new", false},
        {".pieces", false},
        {"", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(isLauncherPieceJournalName(c.name), c.own) << c.name;
    }
}

}  // namespace
