#include "platform/fonts.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <algorithm>
#include <list>

#include "platform/launcher_texts.h"

namespace platform {

// FLTK reads a style prefix from the face name: ' ' plain, 'B' bold, 'I' italic, 'P' bold
// italic; the rest is the family name. The toolkit keeps the pointer and reads the old name
// again when a face is set anew, so every name given stays alive for the process's life (a
// list: its elements never move).
void setToolkitFaces(const std::string& family) {
    static std::list<std::string> names;
    const char prefixes[4] = {' ', 'B', 'I', 'P'};
    const Fl_Font faces[4] = {FL_HELVETICA, FL_HELVETICA_BOLD, FL_HELVETICA_ITALIC,
                              FL_HELVETICA_BOLD_ITALIC};
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string(1, prefixes[i]) + family;
        auto kept = std::find(names.begin(), names.end(), name);
        if (kept == names.end()) kept = names.insert(names.end(), name);
        Fl::set_font(faces[i], kept->c_str());
    }
}

std::string launcherFixedTextsForTesting() {
    std::string all;
    for (size_t i = 0; i < kLauncherTextCount; ++i) all += kLauncherTexts[i];
    return all;
}

}  // namespace platform
