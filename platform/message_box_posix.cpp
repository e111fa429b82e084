/*
 * Shows a modal warning dialog built with FLTK and turns the way it was closed into an answer.
 * Both texts are converted to UTF-8 and the message is measured first, because the window and its
 * contents are placed from that size. A nested event loop then runs until the window is hidden.
 * The OK callback records its answer before hiding the window, while other ways of closing leave
 * the result at Cancel.
 */
#include "platform/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include "platform/code_page.h"

namespace platform {
namespace {

// The warning sign: a yellow triangle with an exclamation mark.
class WarningIcon : public Fl_Widget {
  public:
    WarningIcon(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void draw() override {
        fl_color(fl_rgb_color(240, 190, 40));
        fl_polygon(x() + w() / 2, y(), x() + w(), y() + h(), x(), y() + h());
        fl_color(fl_rgb_color(150, 100, 0));
        fl_loop(x() + w() / 2, y(), x() + w(), y() + h(), x(), y() + h());
        fl_color(FL_BLACK);
        fl_font(FL_HELVETICA_BOLD, h() * 2 / 3);
        // The mark sits in the lower three quarters, where the triangle is wider: for a height of
        // 32 its box starts 8 below the top and is 24 tall.
        fl_draw("!", x(), y() + h() / 4, w(), h() * 3 / 4, FL_ALIGN_CENTER);
    }
};

struct DialogResult {
    bool answered = false;
    MessageBoxAnswer answer = MessageBoxAnswer::Cancel;
};

// `data` is the DialogResult on the waiting call's stack; it stays valid because that call returns
// only after the window is hidden.
void onOk(Fl_Widget* button, void* data) {
    auto* result = static_cast<DialogResult*>(data);
    result->answered = true;
    result->answer = MessageBoxAnswer::Ok;
    button->window()->hide();
}

void onCancel(Fl_Widget* button, void*) {
    button->window()->hide();
}

}  // namespace

MessageBoxAnswer systemShowMessageBox(const std::string& text, const std::string& caption,
                                      MessageBoxButtons buttons) {
    const std::string utf8Text = systemToUtf8(text);
    const std::string utf8Caption = systemToUtf8(caption);

    // Size the dialog to the text, within sensible bounds.
    fl_font(FL_HELVETICA, 14);
    // fl_measure reads textW as the wrap width and overwrites both values with the measured size.
    // A text of 120 by 17 is raised to 200 by 40, which gives a window of 290 by 120.
    int textW = 360, textH = 0;
    fl_measure(utf8Text.c_str(), textW, textH, 0);
    if (textW < 200) textW = 200;
    if (textH < 40) textH = 40;
    const int width = textW + 90;
    const int height = textH + 80;

    DialogResult result;
    // The window is owned here: Fl_Group deletes its children with it.
    Fl_Double_Window dialog(width, height);
    dialog.copy_label(utf8Caption.c_str());
    // Widgets created before dialog.end() become children of the window, so no pointer to the icon
    // is needed.
    new WarningIcon(18, 20, 36, 32);
    auto* message = new Fl_Box(68, 16, textW, textH);
    message->box(FL_NO_BOX);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    message->copy_label(utf8Text.c_str());
    const int buttonY = height - 38;
    if (buttons == MessageBoxButtons::OkCancel) {
        auto* ok = new Fl_Return_Button(width - 200, buttonY, 90, 26, "确定");
        ok->callback(onOk, &result);
        auto* cancel = new Fl_Button(width - 100, buttonY, 90, 26, "取消");
        cancel->callback(onCancel);
    } else {
        auto* ok = new Fl_Return_Button(width - 100, buttonY, 90, 26, "确定");
        ok->callback(onOk, &result);
    }
    dialog.end();
    dialog.set_modal();
    // No owner window: centre it on the primary screen. Escape and the close box run the
    // window's default callback, which hides it: Cancel.
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    dialog.position(sx + (sw - width) / 2, sy + (sh - height) / 2);
    dialog.show();
    while (dialog.shown()) Fl::wait();
    return result.answered ? result.answer : MessageBoxAnswer::Cancel;
}

}  // namespace platform
