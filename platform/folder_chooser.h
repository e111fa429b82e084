// The native folder chooser dialog.
// chooseFolder blocks until the user picks a folder or cancels. UI thread only.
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

}  // namespace platform
