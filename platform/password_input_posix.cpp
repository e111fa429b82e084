#include "platform/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool environmentText(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    value = text;
    return true;
}

PasswordPrompt readPasswordFromTerminal(const std::string& prompt, std::string& password) {
    password.clear();
    // The controlling terminal, not stdin: a password is typed, never piped in by accident.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return PasswordPrompt::NoTerminal;
    termios saved{};
    bool restore = tcgetattr(tty, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;  // the line end still shows, so the next output starts afresh
        tcsetattr(tty, TCSANOW, &quiet);
    }
    ssize_t written = write(tty, prompt.data(), prompt.size());
    (void)written;
    PasswordPrompt result = PasswordPrompt::Failed;
    for (;;) {
        char c = 0;
        ssize_t got = read(tty, &c, 1);
        if (got <= 0) break;
        if (c == '\n') {
            result = PasswordPrompt::Read;
            break;
        }
        password.push_back(c);
    }
    if (restore) tcsetattr(tty, TCSANOW, &saved);
    close(tty);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (result != PasswordPrompt::Read) password.clear();
    return result;
}

}  // namespace platform
