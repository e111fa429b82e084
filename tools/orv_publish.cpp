// Publisher's command: writes the static server tree of one release.
//   OrvPublish <release-folder> <base-url> <version> <installer-file> <output-tree>
// Exit codes: 0 done, 1 usage, otherwise a PublishResult (tools/publish_release.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/publish_release.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s <release-folder> <base-url> <version> <installer-file> "
                     "<output-tree>\n"
                     "Copies every file of <release-folder> to <output-tree> under the path of "
                     "<base-url>\nand writes <output-tree>/update_cfg/OrvDownload.json.\n",
                     argc > 0 ? argv[0] : "OrvPublish");
        return 1;
    }
    PublishRequest request{argv[1], argv[2], argv[3], argv[4], argv[5]};
    std::vector<PublishedFile> files;
    std::string message;
    PublishResult result = publishRelease(request, files, message);
    if (result != PublishResult::Ok) {
        std::fprintf(stderr, "OrvPublish: %s\n", message.c_str());
        return static_cast<int>(result);
    }
    for (const PublishedFile& file : files) {
        std::printf("%s  %12lld  %s\n", file.md5.c_str(), static_cast<long long>(file.size),
                    file.addr.c_str());
    }
    std::printf("version %s, installer %s: %zu files, manifest %s/update_cfg/OrvDownload.json\n",
                request.version.c_str(), request.installerFileName.c_str(), files.size(),
                request.outputTree.c_str());
    return 0;
}
