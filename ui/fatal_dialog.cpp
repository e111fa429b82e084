#include "ui/fatal_dialog.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include "platform/display_scale.h"
#include "platform/message_box.h"
#include "platform/program_start.h"
#include "platform/text_conversion.h"
#include "ui/window_layout.h"

namespace {

void onConfirm(Fl_Widget*, void*) {
    platform::exitProcess(0);
}

}  // namespace

void showFatalError(const std::string& message) {
    // The dialog may come up while another window is being built (an image that fails inside
    // the main window's construction or its finished view). Building, ending and showing it
    // leave the toolkit without a current group, so the caller's next widgets would be made
    // outside their window: the current group is put back afterwards.
    Fl_Group* building = Fl_Group::current();
    // Drawn at the display's scale as the main window is: 400 x 100 at 100 %, every edge and
    // font size scaled.
    const WindowLayout scale(platform::displayScale(nullptr));
    auto edge = [&scale](int pixels) { return scale.edge(pixels); };
    // The window and its texts belong to the toolkit until the process ends.
    auto* dialog = new Fl_Double_Window(edge(400), edge(100));
    dialog->copy_label(ansiToUtf8(utf8ToAnsi("提示")).c_str());
    dialog->set_modal();
    auto* text = new Fl_Box(edge(200), edge(13), 0, edge(58) - edge(13));
    text->box(FL_NO_BOX);
    text->align(FL_ALIGN_CENTER);
    text->labelsize(scale.length(12));
    text->copy_label(ansiToUtf8(message).c_str());
    auto* ok = new Fl_Button(edge(265), edge(60), edge(350) - edge(265), edge(82) - edge(60));
    ok->labelsize(scale.length(FL_NORMAL_SIZE));
    ok->copy_label(ansiToUtf8(utf8ToAnsi("确定")).c_str());
    ok->callback(onConfirm);
    dialog->end();
    dialog->show();
    Fl_Group::current(building);
    platform::logShownDialog("fatal", utf8ToAnsi("提示"), message);
}
