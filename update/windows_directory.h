// The directory every launcher folder is built on, recorded once at start-up.
// recordWindowsDirectory() once before the main window exists; windowsDirectory() afterwards.
#pragma once

#include <string>

// The recorded directory (system code page, no trailing separator); empty before recording or
// when it could not be determined (folders then become relative to the current directory).
const std::string& windowsDirectory();

// Reads the platform's data directory and records it. Call once at start-up.
void recordWindowsDirectory();

// Records `directory` instead. Tests only.
void setWindowsDirectoryForTesting(const std::string& directory);
