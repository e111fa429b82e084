// Reading a secret the user types: from an environment variable, or from the terminal without
// echo. Used by the publisher's tool to unlock and protect its signing key; the launcher never
// asks for one. Call from a single thread; nothing here touches the toolkit.
#pragma once

#include <string>

namespace platform {

// The value of the environment variable `name` as UTF-8, or false when it is not set.
[[nodiscard]] bool environmentText(const char* name, std::string& value);

enum class PasswordPrompt {
    Read,        // `password` holds the line typed, without its line end
    NoTerminal,  // the process has no terminal to ask on
    Failed,      // the terminal could not be read (closed, interrupted)
};

// Shows `prompt` on the terminal, reads one line with echo off and restores the terminal.
// Blocks until the line is typed.
[[nodiscard]] PasswordPrompt readPasswordFromTerminal(const std::string& prompt,
                                                      std::string& password);

}  // namespace platform
