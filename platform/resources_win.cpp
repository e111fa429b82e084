#include "platform/resources.h"

#include <windows.h>

namespace platform {

bool findPngResource(int number, const unsigned char*& data, size_t& size) {
    // Resources of type "PNG" in the executable itself; numbers are 16-bit.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(number & 0xFFFF), "PNG");
    if (!info) return false;
    const DWORD length = SizeofResource(module, info);
    HGLOBAL loaded = LoadResource(module, info);
    if (!loaded || length == 0) return false;
    const void* bytes = LockResource(loaded);
    if (!bytes) return false;
    // Loaded resources stay mapped as long as the module: no unlock or free is needed.
    data = static_cast<const unsigned char*>(bytes);
    size = length;
    return true;
}

}  // namespace platform
