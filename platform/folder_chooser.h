// The native folder chooser dialog.
// chooseFolder blocks until the user picks a folder or cancels. UI thread only.
// folder_chooser.cpp holds chooseFolder and its test seam for every platform; the dialog itself,
// systemChooseFolder, is each platform's own (folder_chooser_posix.cpp, folder_chooser_win.cpp).
#pragma once

#include <functional>
#include <string>

namespace platform {

// Shows a folder chooser titled `title` (system code page). Returns false when the user
// cancels; otherwise `folder` receives the chosen folder in the system code page.
[[nodiscard]] bool chooseFolder(const std::string& title, std::string& folder);

using FolderChooser = std::function<bool(const std::string& title, std::string& folder)>;

// Test seam: chooseFolder answers through `chooser`; an empty function restores the dialog.
void setFolderChooserForTesting(FolderChooser chooser);

// The platform's dialog behind chooseFolder, with the same contract and no test seam. Only
// chooseFolder calls it.
[[nodiscard]] bool systemChooseFolder(const std::string& title, std::string& folder);

}  // namespace platform
