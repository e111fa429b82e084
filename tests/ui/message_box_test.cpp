// The platform's message box: caption, buttons, Return for OK, Escape for Cancel.
#include "platform/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/skip_unless_ci.h"
#include "ui_test_support.h"

namespace {

// Matches modal windows only, so an ordinary window with the same label is passed over; null means
// no such dialog is shown.
Fl_Window* findDialog(const char* caption) {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && std::string(w->label()) == caption && w->modal()) return w;
    }
    return nullptr;
}

struct KeyPress {
    int key;
    // Stays -1 if the dialog was never found, which differs from a dialog with 0 buttons.
    int buttonCount = -1;
};

// Runs inside the dialog's nested loop: notes the dialog's buttons, then presses the key.
void pressKey(void* data) {
    auto* press = static_cast<KeyPress*>(data);
    Fl_Window* dialog = findDialog("标题");
    if (!dialog) {
        // A timeout fires once, so it re-arms itself every 0.05 s until the dialog is up.
        Fl::repeat_timeout(0.05, pressKey, data);
        return;
    }
    press->buttonCount = 0;
    for (int i = 0; i < dialog->children(); ++i) {
        if (dynamic_cast<Fl_Button*>(dialog->child(i))) ++press->buttonCount;
    }
    // Fl::handle takes the key from these static event fields, so they are set first; state 0
    // means no modifier is held.
    Fl::e_keysym = press->key;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, dialog);
}

TEST(MessageBoxTest, ReturnPressesOkEscapeCancels) {
    if (!uitest::haveDisplay()) {
        ORV_SKIP_UNLESS_CI("needs DISPLAY");
    }
    const struct {
        platform::MessageBoxButtons buttons;
        int key;
        platform::MessageBoxAnswer answer;
        int buttonCount;
    } cases[] = {
        {platform::MessageBoxButtons::OkCancel, FL_Enter, platform::MessageBoxAnswer::Ok, 2},
        {platform::MessageBoxButtons::OkCancel, FL_Escape, platform::MessageBoxAnswer::Cancel, 2},
        {platform::MessageBoxButtons::Ok, FL_Enter, platform::MessageBoxAnswer::Ok, 1},
    };
    for (const auto& c : cases) {
        KeyPress press{c.key};
        // Armed beforehand because showMessageBox returns only with an answer, so the key must
        // come from a timer.
        Fl::add_timeout(0.1, pressKey, &press);
        const platform::MessageBoxAnswer answer =
            platform::showMessageBox("安装文件不存在，是否重新下载？", "标题", c.buttons);
        // A timer still pending here would later write through a pointer to this iteration's dead
        // press.
        Fl::remove_timeout(pressKey, &press);
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_EQ(press.buttonCount, c.buttonCount);
        EXPECT_EQ(findDialog("标题"), nullptr);
    }
}

}  // namespace
