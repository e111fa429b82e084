// Choice of a default UI font that can draw the launcher's Chinese texts.
// Call selectDefaultFont() once at start, before any window is shown. UI thread only.
#pragma once

#include <string>

namespace platform {

// Asks the font configuration for an installed family covering Simplified Chinese and makes it
// the UI toolkit's default face. Returns the chosen family, or an empty text when none was found
// (the toolkit's default face then stays).
std::string selectDefaultFont();

// True when the family `family` has a glyph for every character of the UTF-8 text `text`.
bool fontCoversText(const std::string& family, const std::string& text);

// Every fixed text of the launcher (UTF-8) run together; the chosen face must cover them. Tests.
std::string launcherFixedTextsForTesting();

}  // namespace platform
