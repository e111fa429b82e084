/*
 * Answers through the test's chooser when one is set, otherwise through the platform's dialog.
 */
#include "platform/folder_chooser.h"

namespace platform {
namespace {

FolderChooser& chooserOverride() {
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

bool chooseFolder(const std::string& title, std::string& folder) {
    if (chooserOverride()) return chooserOverride()(title, folder);
    return systemChooseFolder(title, folder);
}

void setFolderChooserForTesting(FolderChooser chooser) {
    // An empty function tests false in chooseFolder, which brings the dialog back.
    chooserOverride() = std::move(chooser);
}

}  // namespace platform
