// Keys and signatures made by the signature tool itself (Debian's `minisign`), so that tests
// prove the launcher reads what publishers really produce. Linux only (runs the program).
//
//   testing_support::TempFolder folder;
//   testing_support::MinisignKey key = testing_support::makeMinisignKey(folder, "a");
//   std::string sig = testing_support::minisignSign(key, manifestPath);             // "ED"
//   std::string old = testing_support::minisignSign(key, manifestPath, "timestamp:5", true);
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/temp_files.h"

namespace testing_support {

struct MinisignKey {
    std::string publicKeyFile;
    std::string secretKeyFile;
    std::string publicKey;  // the base64 line ("RW...")
};

// Quotes `text` for sh.
inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A fresh key pair without password in `folder` (<name>.pub, <name>.key). An empty publicKey
// tells that the tool failed.
inline MinisignKey makeMinisignKey(const TempFolder& folder, const std::string& name) {
    MinisignKey key{folder.file(name + ".pub"), folder.file(name + ".key"), ""};
    const std::string command = "minisign -G -W -f -p " + shellQuoted(key.publicKeyFile) + " -s " +
                                shellQuoted(key.secretKeyFile) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return key;
    std::ifstream file(key.publicKeyFile);
    std::string line;
    std::getline(file, line);  // the untrusted comment
    std::getline(file, line);
    key.publicKey = line;
    return key;
}

// Signs `file` with `key` and returns the signature file's text (empty when the tool failed).
// `trustedComment` empty: the tool's own ("timestamp:<now>\tfile:<name>..."). `legacy`: the
// pure "Ed" algorithm instead of the prehashed "ED".
inline std::string minisignSign(const MinisignKey& key, const std::string& file,
                                const std::string& trustedComment = std::string(),
                                bool legacy = false) {
    const std::string signature = file + ".minisig.made";
    std::string command = "minisign -S -s " + shellQuoted(key.secretKeyFile) + " -m " +
                          shellQuoted(file) + " -x " + shellQuoted(signature);
    if (legacy) command += " -l";
    if (!trustedComment.empty()) command += " -t " + shellQuoted(trustedComment);
    command += " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    std::string text = readFile(signature);
    std::remove(signature.c_str());
    return text;
}

// True when `minisign -V` accepts the signature file `signature` for `file` with the public key
// `publicKey` (the base64 line).
inline bool minisignVerifies(const std::string& publicKey, const std::string& file,
                             const std::string& signature) {
    const std::string command = "minisign -V -q -P " + shellQuoted(publicKey) + " -m " +
                                shellQuoted(file) + " -x " + shellQuoted(signature) +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace testing_support
