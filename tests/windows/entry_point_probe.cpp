// The program body behind the real WinMain (platform/entry_point_win.cpp) in the Windows tests:
// calls one function of each DLL the build delay-loads, then writes "<its own path>.report": the
// line "error mode <n>", one line "<dll> <file it was loaded from>" for each of those DLLs, and
// "--end--". Without the restricted DLL search, a DLL planted beside it is loaded instead.
#define SECURITY_WIN32
#include <windows.h>
// After windows.h, which they build on.
#include <bcrypt.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <security.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <winspool.h>

#include <cstdio>
#include <string>

#include "platform/entry_point.h"

namespace {

std::string loadedFrom(const wchar_t* dll) {
    HMODULE module = GetModuleHandleW(dll);
    if (!module) return "(not loaded)";
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(module, path, MAX_PATH) == 0) return "(no file)";
    char utf8[4 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

}  // namespace

namespace platform {

int launcherMain() {
    UCHAR random[4];
    BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)) {
        CertCloseStore(store, 0);
    }
    ULONG interfaces = 0;
    GetNumberOfInterfaces(&interfaces);
    InitSecurityInterfaceW();
    InitCommonControls();
    DWORD needed = 0;
    GetDefaultPrinterW(nullptr, &needed);
    WinHttpCheckPlatform();

    // Wide calls: the probe may lie in a folder whose name the ANSI code page cannot spell.
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1;
    FILE* report = _wfopen((std::wstring(self) + L".report").c_str(), L"wb");
    if (!report) return 1;
    std::fprintf(report, "error mode %u\n", GetErrorMode());
    for (const wchar_t* dll : {L"bcrypt.dll", L"comctl32.dll", L"crypt32.dll", L"iphlpapi.dll",
                               L"secur32.dll", L"winhttp.dll", L"winspool.drv"}) {
        std::fprintf(report, "%ls %s\n", dll, loadedFrom(dll).c_str());
    }
    std::fprintf(report, "--end--\n");
    std::fclose(report);
    return 0;
}

}  // namespace platform
