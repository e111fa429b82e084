// Embedded images: every listed number decodes with its size and channels; failures.
#include "ui/image_loader.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/program_start.h"
#include "platform/resources.h"
#include "tests/support/skip_unless_ci.h"
#include "ui/fatal_dialog.h"
#include "ui_test_support.h"

namespace {

// Checks the path from an embedded resource number to a decoded picture, and what happens when it
// breaks off. A number without a resource gives false and a null image with no dialog, while bytes
// that cannot be decoded also bring up the fatal dialog. The dialog tests find that window among
// the toolkit's shown windows, so each hides its dialog before it ends, and they need a display.
TEST(ImageLoaderTest, EveryEmbeddedImageHasItsSizeAndChannels) {
    const struct {
        int number;
        const char* name;
        int w, h, channels;
    } images[] = {
        {158, "begin_1.png", 131, 49, 4},
        {159, "begin_2.png", 131, 49, 4},
        {160, "bg.png", 784, 249, 4},
        {161, "btn_close_nor.png", 48, 18, 4},
        {162, "btn_close_pre.png", 48, 18, 4},
        {163, "btn_minimize_nor.png", 48, 18, 4},
        {164, "btn_minimize_pre.png", 48, 18, 4},
        {165, "btn_set_nor.png", 48, 18, 4},
        {166, "btn_set_pre.png", 48, 18, 4},
        {167, "goon_1.png", 131, 49, 4},
        {168, "goon_2.png", 131, 49, 4},
        {169, "input_1.png", 397, 29, 3},
        {170, "input_2.png", 397, 29, 3},
        {171, "install_1.png", 131, 49, 4},
        {172, "install_2.png", 131, 49, 4},
        {173, "open_1.png", 22, 15, 4},
        {174, "open_2.png", 22, 15, 4},
        {175, "open-file_1.png", 70, 15, 4},
        {176, "open-file_2.png", 70, 15, 4},
        {178, "progress_1.png", 17, 16, 4},
        {179, "progress_2.png", 16, 16, 3},
        {180, "progress_3.png", 398, 20, 3},
        {181, "stop_1.png", 131, 49, 4},
        {182, "stop_2.png", 131, 49, 4},
        {183, "Succeed.png", 152, 29, 4},
    };
    for (const auto& entry : images) {
        Fl_PNG_Image* image = nullptr;
        ASSERT_TRUE(loadPngResource(entry.name, entry.number, image, true)) << entry.name;
        // The loader hands over a raw pointer that the caller must delete; taking it here frees it
        // even when a later assertion leaves the test.
        std::unique_ptr<Fl_PNG_Image> owned(image);
        EXPECT_EQ(image->w(), entry.w) << entry.name;
        EXPECT_EQ(image->h(), entry.h) << entry.name;
        EXPECT_EQ(image->d(), entry.channels) << entry.name;
        // The stored file itself says 8 bits per channel and colour type 6 (RGBA) or 2 (RGB).
        const unsigned char* data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(platform::findPngResource(entry.number, data, size));
        // A PNG starts with an 8-byte signature, then the header chunk's length, type, width and
        // height at 4 bytes each. That puts the bit depth at offset 24 and the colour type at 25,
        // so both reads need more than 25 bytes.
        ASSERT_GT(size, 26u);
        EXPECT_EQ(data[24], 8) << entry.name;
        EXPECT_EQ(data[25], entry.channels == 4 ? 6 : 2) << entry.name;
    }
}

// 0x10000 + 160 is 65696, whose low 16 bits are 160, so the background comes back although the
// name matches no picture.
TEST(ImageLoaderTest, OnlyTheLow16BitsOfTheNumberAndNotTheNameSelect) {
    Fl_PNG_Image* image = nullptr;
    ASSERT_TRUE(loadPngResource("other-name.png", 0x10000 + 160, image, true));
    std::unique_ptr<Fl_PNG_Image> owned(image);
    EXPECT_EQ(image->w(), 784);
    EXPECT_EQ(image->h(), 249);
}

TEST(ImageLoaderTest, MissingNumbersFailSilently) {
    // 177 is the gap inside the listed numbers; 157 and 184 lie just outside both ends.
    for (int number : {177, 157, 184, 0}) {
        // Starts as a non-null dummy that is never dereferenced, so the null check proves that the
        // loader itself clears the pointer on failure.
        Fl_PNG_Image* image = reinterpret_cast<Fl_PNG_Image*>(1);
        EXPECT_FALSE(loadPngResource("missing.png", number, image, true)) << number;
        EXPECT_EQ(image, nullptr);
    }
}

// The fatal dialog of the undecodable picture, found among the shown windows.
Fl_Window* findFatalDialog() {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        // The label is tested for null first because a std::string cannot be built from a null
        // pointer. The width of 400 holds only at a display scale of 100 %.
        if (w->label() && std::string(w->label()) == "提示" && w->w() == 400) return w;
    }
    return nullptr;
}

// Thrown by the fake exit to carry the exit code out of the button's callback.
struct ExitCalled {
    int code;
};

TEST(ImageLoaderTest, UndecodableBytesShowTheFatalDialogWhoseButtonEndsTheProcess) {
    if (!uitest::haveDisplay()) {
        ORV_SKIP_UNLESS_CI("needs DISPLAY");
    }
    const unsigned char junk[] = "this is not a PNG file at all";
    Fl_PNG_Image* image = reinterpret_cast<Fl_PNG_Image*>(1);
    EXPECT_FALSE(loadPngFromMemory("junk.png", junk, sizeof junk, image, true));
    EXPECT_EQ(image, nullptr);
    uitest::pump(100);

    Fl_Window* dialog = findFatalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->modal());
    ASSERT_EQ(dialog->children(), 2);
    auto* text = dynamic_cast<Fl_Box*>(dialog->child(0));
    auto* ok = dynamic_cast<Fl_Button*>(dialog->child(1));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(text->label(), "junk.png: couldn't decode image\n");
    // 200 is the middle of the 400-pixel dialog; the text box itself has no width.
    EXPECT_EQ(text->x(), 200);
    EXPECT_EQ(text->w(), 0);
    EXPECT_EQ(text->labelsize(), 12);
    EXPECT_STREQ(ok->label(), "确定");

    platform::ProgramStartFakes fakes;
    // Throwing replaces the real exit, which would end the test process, and like it never returns
    // to the callback.
    fakes.exitProcess = [](int code) { throw ExitCalled{code}; };
    platform::setProgramStartForTesting(fakes);
    // -1 differs from the expected 0, so a callback that never asks to exit fails the check.
    int exitCode = -1;
    try {
        ok->do_callback();
    } catch (const ExitCalled& e) {
        exitCode = e.code;
    }
    // Default fakes are put back before the check so that later tests do not meet the throwing
    // exit.
    platform::setProgramStartForTesting(platform::ProgramStartFakes());
    EXPECT_EQ(exitCode, 0);
    dialog->hide();
    uitest::pump(50);
}

TEST(FatalDialogTest, EscapeOnlyHidesTheDialog) {
    if (!uitest::haveDisplay()) {
        ORV_SKIP_UNLESS_CI("needs DISPLAY");
    }
    // Capture has to begin before the dialog is shown, as the line is printed during that call.
    // The message's line break is logged as a backslash and an n, which keeps the entry on one
    // line.
    testing::internal::CaptureStdout();
    showFatalError("first line\nsecond line");
    // Every dialog shown leaves one line naming what it says.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[dialog] fatal \"提示\": first line\\nsecond line\n");
    uitest::pump(100);
    Fl_Window* dialog = findFatalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->child(0)->label(), "first line\nsecond line");
    // The toolkit's default window callback: Escape or a close request hides it.
    dialog->do_callback();
    uitest::pump(50);
    EXPECT_FALSE(dialog->shown());
}

}  // namespace
