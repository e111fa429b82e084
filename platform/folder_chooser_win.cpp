#include "platform/folder_chooser.h"

#include <windows.h>
// shlobj.h needs the definitions of windows.h first.
#include <objbase.h>
#include <shlobj.h>

namespace platform {

bool systemChooseFolder(const std::string& title, std::string& folder) {
    // The new dialog style hosts shell views and needs COM on this (the UI) thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOA info = {};
    info.hwndOwner = nullptr;
    info.pidlRoot = nullptr;
    info.lpszTitle = title.c_str();
    // Only file-system folders, nothing below the domain level, new style with an edit box.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    bool chosen = false;
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&info)) {
        char path[MAX_PATH] = {};
        if (SHGetPathFromIDListA(item, path) && path[0] != '\0') {
            folder = path;
            chosen = true;
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

}  // namespace platform
