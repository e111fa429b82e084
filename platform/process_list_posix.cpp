/*
 * Names the running processes by walking /proc, where a folder whose name is all digits stands for
 * one process. The exe link gives the program's path, cut down to its last component; comm fills
 * in when that yields nothing.
 */
#include "platform/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

namespace platform {
namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readLink(const std::string& path) {
    char buffer[4096];
    // readlink writes no terminating zero, so the text is built from the returned count. An error
    // gives an empty text.
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string executablePath() {
    return readLink("/proc/self/exe");
}

bool listProcessExeNames(std::vector<std::string>& names) {
    names.clear();
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    while (dirent* entry = readdir(proc)) {
        const char* id = entry->d_name;
        bool numeric = *id != '\0';
        for (const char* c = id; *c; ++c)
            numeric = numeric && std::isdigit(static_cast<unsigned char>(*c));
        if (!numeric) continue;
        std::string dir = std::string("/proc/") + id;
        std::string exe = readLink(dir + "/exe");
        // A deleted or replaced binary reads as "<path> (deleted)".
        const std::string deleted = " (deleted)";
        // For example "/opt/app/run (deleted)" loses its last 10 characters and is listed as
        // "run".
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        std::string name = baseName(exe);
        if (name.empty()) {
            // Other users' processes hide their exe link; comm holds the (cut) name instead.
            std::ifstream comm(dir + "/comm");
            std::getline(comm, name);
        }
        // A process that ends during the walk can leave both reads empty; it is skipped.
        if (!name.empty()) names.push_back(name);
    }
    closedir(proc);
    return true;
}

}  // namespace platform
