// The publisher tool's command line, read from a table of named options. Forms:
//   OrvPublish --release DIR --base-url URL --version TEXT --installer NAME --output DIR
//              [--sign SECRET-KEY-FILE [--expires DURATION]] [--mirror URL]... [--piece-size BYTES]
//              [--connections N]
//   OrvPublish DIR URL TEXT NAME DIR [publish options]      (the positional form)
//   OrvPublish keygen [--no-password] [--force] PUBLIC-KEY-FILE SECRET-KEY-FILE
//   OrvPublish --help
// Options take their value as the next word or after "=" (--version=1.0); "--" ends the options.
// Only --mirror may be repeated. A --mirror that is not a usable base URL, a --piece-size that is
// not a byte count (digits, optionally K or M), a --connections outside 1-8, an --expires that is
// not digits and a unit (d, h, m, s; at most ten years) or one without --sign is a usage error.
// Call parseCommandLine, then act on the command it names; show `message` and usageText() when it
// returns false.
#pragma once

#include <string>
#include <vector>

#include "tools/key_commands.h"
#include "tools/publish_release.h"

enum class ToolCommand { Publish, Keygen, Help };

struct ToolArguments {
    ToolCommand command = ToolCommand::Publish;
    PublishRequest publish;   // Publish: the release to publish
    std::string signKeyFile;  // Publish: the secret key of --sign; empty publishes unsigned
    KeygenRequest keygen;     // Keygen: the files and their protection
};

// Reads `args` (without the program name) into `out`. False on a usage error, with `message`.
[[nodiscard]] bool parseCommandLine(const std::vector<std::string>& args, ToolArguments& out,
                                    std::string& message);

// The usage text of every form and option, for --help and usage errors.
std::string usageText(const std::string& program);
