// Byte-for-byte file copy that creates the target's folders.
// Call copyFile(source, target); failures are reported on standard output and as false.
#pragma once

// Copies `source` to `target` (replacing it), creating missing folders along `target`. When a
// file cannot be opened, prints "fopen <path> failed." and returns false.
bool copyFile(const char* source, const char* target);
