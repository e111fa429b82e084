#include "platform/folder_chooser.h"

#include <windows.h>
// shlobj.h needs the definitions of windows.h first.
#include <objbase.h>
#include <shlobj.h>

#include "platform/utf16.h"

namespace platform {

bool systemChooseFolder(const std::string& title, std::string& folder) {
    // The new dialog style hosts shell views and needs COM on this (the UI) thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The wide dialog: the title and the chosen folder keep every character, whatever the ANSI
    // code page.
    const std::wstring wideTitle = utf8ToUtf16(title);
    BROWSEINFOW info = {};
    info.hwndOwner = nullptr;
    info.pidlRoot = nullptr;
    info.lpszTitle = wideTitle.c_str();
    // Only file-system folders, nothing below the domain level, new style with an edit box.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    bool chosen = false;
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(item, path) && path[0] != L'\0') {
            folder = utf16ToUtf8(path);
            chosen = true;
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

}  // namespace platform
