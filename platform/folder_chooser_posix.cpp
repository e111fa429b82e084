/*
 * Runs FLTK's directory dialog, which takes and returns UTF-8, and converts at both ends.
 */
#include "platform/folder_chooser.h"

#include <FL/Fl_Native_File_Chooser.H>

#include "platform/code_page.h"

namespace platform {

bool systemChooseFolder(const std::string& title, std::string& folder) {
    std::string utf8Title = systemToUtf8(title);
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    chooser.title(utf8Title.c_str());
    // show gives 0 for a pick, 1 for cancel and -1 for an error.
    if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return false;
    folder = utf8ToSystem(chooser.filename());
    return true;
}

}  // namespace platform
