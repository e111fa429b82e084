#include "platform/password_input.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The signals whose default action ends or stops the process and which a user sends from the
// terminal or a session manager while the prompt waits.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr size_t kSignalCount = sizeof kPromptSignals / sizeof kPromptSignals[0];

// What the handler needs, set before it is installed and left alone until it is removed (one
// prompt at a time, from one thread).
int gTty = -1;
termios gSaved{};
termios gQuiet{};
const char* gPrompt = nullptr;
size_t gPromptSize = 0;
bool gInstalled[kSignalCount] = {};

void onPromptSignal(int signalNumber);

void installHandler(size_t index) {
    struct sigaction action {};
    action.sa_handler = onPromptSignal;
    sigemptyset(&action.sa_mask);
    // Every prompt signal waits while the handler runs, so the terminal's settings are put back
    // by one handler at a time.
    for (int other : kPromptSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kPromptSignals[index], &action, nullptr);
}

void setDefault(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Runs in signal context: only async-signal-safe calls.
void onPromptSignal(int signalNumber) {
    const int savedErrno = errno;
    // Echo back on before the default action ends or stops the process.
    tcsetattr(gTty, TCSANOW, &gSaved);
    setDefault(signalNumber);
    raise(signalNumber);  // pending until unblocked: the signal is blocked while this runs
    if (signalNumber != SIGTSTP) {
        // The handler returns, the signal is unblocked and its default action ends the process.
        errno = savedErrno;
        return;
    }
    // Stop now: unblocking delivers the pending SIGTSTP at its default action. Execution goes
    // on here after SIGCONT (or at once when the system discards the stop, as it does for an
    // orphaned process group).
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kPromptSignals[i] == SIGTSTP) installHandler(i);
    }
    tcsetattr(gTty, TCSANOW, &gQuiet);
    ssize_t written = write(gTty, gPrompt, gPromptSize);
    (void)written;
    errno = savedErrno;
}

// Installs the handler on each prompt signal still at its default action.
void installHandlers() {
    for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        gInstalled[i] = sigaction(kPromptSignals[i], nullptr, &current) == 0 &&
                        !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
        if (gInstalled[i]) installHandler(i);
    }
}

void removeHandlers() {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) setDefault(kPromptSignals[i]);
        gInstalled[i] = false;
    }
}

}  // namespace

EnvironmentSecret environmentSecret(const char* name, SecretBuffer& value) {
    value.clear();
    const char* text = std::getenv(name);
    if (!text) return EnvironmentSecret::Unset;
    if (!value.append(std::string_view(text, std::strlen(text)))) return EnvironmentSecret::TooLong;
    return EnvironmentSecret::Read;
}

PasswordPrompt readPasswordFromTerminal(const std::string& prompt, SecretBuffer& password) {
    password.clear();
    // The controlling terminal, not stdin: a password is typed, never piped in by accident.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return PasswordPrompt::NoTerminal;
    termios saved{};
    const bool restore = tcgetattr(tty, &saved) == 0;
    if (restore) {
        gTty = tty;
        gSaved = saved;
        gQuiet = saved;
        gQuiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        gQuiet.c_lflag |= ECHONL;  // the line end still shows, so the next output starts afresh
        gPrompt = prompt.data();
        gPromptSize = prompt.size();
        installHandlers();
        tcsetattr(tty, TCSANOW, &gQuiet);
    }
    ssize_t written = write(tty, prompt.data(), prompt.size());
    (void)written;
    PasswordPrompt result = PasswordPrompt::Failed;
    bool fits = true;
    for (;;) {
        char c = 0;
        ssize_t got = read(tty, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n') {
            result = fits ? PasswordPrompt::Read : PasswordPrompt::TooLong;
            break;
        }
        if (fits && !password.append(c)) {
            fits = false;
            password.clear();
        }
        c = 0;
    }
    if (restore) {
        tcsetattr(tty, TCSANOW, &saved);
        removeHandlers();
        gTty = -1;
        gPrompt = nullptr;
        gPromptSize = 0;
    }
    close(tty);
    if (!password.empty() && password.data()[password.size() - 1] == '\r') password.popBack();
    if (result != PasswordPrompt::Read) password.clear();
    return result;
}

}  // namespace platform
