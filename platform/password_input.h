// Reading a secret the user types: from an environment variable, or from the terminal without
// echo. Used by the publisher's tool to unlock and protect its signing key; the launcher never
// asks for one. The secret goes straight into a SecretBuffer, so no library buffer keeps a copy.
// Call from a single thread; nothing here touches the toolkit.
#pragma once

#include <string>

#include "platform/secret_buffer.h"

namespace platform {

enum class EnvironmentSecret {
    Read,     // `value` holds the variable's value as UTF-8
    Unset,    // no such variable
    TooLong,  // its value does not fit in `value`; `value` is empty
};

// The value of the environment variable `name`, into `value` (replacing what it held).
[[nodiscard]] EnvironmentSecret environmentSecret(const char* name, SecretBuffer& value);

enum class PasswordPrompt {
    Read,        // `password` holds the line typed (UTF-8), without its line end
    NoTerminal,  // the process has no terminal to ask on
    Failed,      // the terminal could not be read (closed, interrupted)
    TooLong,     // the line does not fit in `password`; it was read to its end and dropped
};

// Shows `prompt` on the terminal, reads one line with echo off into `password` (replacing what
// it held) and restores the terminal. Blocks until the line is typed.
// On POSIX, a signal that would end or stop the process while the prompt waits (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGTSTP at their default action) first puts the terminal's settings back, echo
// included, then takes its default action; after a stop the prompt turns echo off again, shows
// itself once more and goes on reading. Signals the program ignores or handles itself are left
// to it. On Windows, a console event that ends the process while the prompt waits (Ctrl+C,
// Ctrl+Break, the console closed, logoff, shutdown) first gives the console its echo back, then
// the process ends as it would have (a console control handler for the prompt's time).
[[nodiscard]] PasswordPrompt readPasswordFromTerminal(const std::string& prompt,
                                                      SecretBuffer& password);

}  // namespace platform
