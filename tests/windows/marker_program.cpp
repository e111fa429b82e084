// A stand-in for an installer in the Windows tests: records that it ran by writing
// "<its own path>.ran", one line per argument it was given and then the line "--end--", then
// ends with exit code 0. The file exists before the arguments are in it: a reader polls for the
// last line.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    char self[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return 1;
    char marker[MAX_PATH + 8] = {};
    std::snprintf(marker, sizeof marker, "%s.ran", self);
    FILE* file = std::fopen(marker, "wb");
    if (!file) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fprintf(file, "--end--\n");
    std::fclose(file);
    return 0;
}
