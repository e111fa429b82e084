#include "platform/fonts.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "platform/launcher_texts.h"

namespace platform {

// FLTK reads a style prefix from the face name: ' ' plain, 'B' bold, 'I' italic, 'P' bold
// italic; the rest is the family name. The names must outlive the toolkit's use of them.
void setToolkitFaces(const std::string& family) {
    static std::string names[4];
    const char prefixes[4] = {' ', 'B', 'I', 'P'};
    const Fl_Font faces[4] = {FL_HELVETICA, FL_HELVETICA_BOLD, FL_HELVETICA_ITALIC,
                              FL_HELVETICA_BOLD_ITALIC};
    for (int i = 0; i < 4; ++i) {
        names[i] = std::string(1, prefixes[i]) + family;
        Fl::set_font(faces[i], names[i].c_str());
    }
}

std::string launcherFixedTextsForTesting() {
    std::string all;
    for (size_t i = 0; i < kLauncherTextCount; ++i) all += kLauncherTexts[i];
    return all;
}

}  // namespace platform
