// Choice of a default UI font that can draw the launcher's Chinese texts.
// Call selectDefaultFont() once at start, before any window is shown. UI thread only.
// The search for a family is each platform's own (fonts_posix.cpp, fonts_win.cpp); fonts.cpp
// holds what every platform shares: handing the chosen family to the toolkit.
#pragma once

#include <string>

namespace platform {

// Asks the font configuration for an installed family covering Simplified Chinese and makes it
// the UI toolkit's default face. Returns the chosen family (UTF-8), or an empty text when none
// was found (the toolkit's default face then stays).
std::string selectDefaultFont();

// Makes `family` the toolkit's face of all four Helvetica styles; selectDefaultFont calls it with
// the family it chose, named as the toolkit hands the name to the system's font calls: UTF-8 on
// POSIX, the ANSI code page on Windows (the toolkit's CreateFontA there).
void setToolkitFaces(const std::string& family);

// True when the family `family` has a glyph for every character of the UTF-8 text `text`.
bool fontCoversText(const std::string& family, const std::string& text);

// Every fixed text of the launcher (UTF-8) run together; the chosen face must cover them. Tests.
std::string launcherFixedTextsForTesting();

}  // namespace platform
