// The password prompt on a pseudo-terminal: a signal that ends or stops the program while the
// prompt waits with echo off first turns echo back on, so the user's shell is not left blind.
// The prompt runs in password_prompt_probe, in a session of its own with the pseudo-terminal as
// its controlling terminal and its own foreground process group (a stop signal stops only a
// group that is not orphaned); the session leader between them reports its wait statuses.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPatience(20);

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The prompt's program on a fresh pseudo-terminal.
class PromptOnTerminal {
  public:
    PromptOnTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string name = ptsname(master_);
        int statuses[2];
        if (pipe2(statuses, O_CLOEXEC) != 0) return;
        leader_ = fork();
        if (leader_ == 0) runLeader(name.c_str(), statuses[1]);  // never returns
        close(statuses[1]);
        statuses_ = statuses[0];
        slave_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        pid_t prompt = 0;
        if (readExactly(&prompt, sizeof prompt)) prompt_ = prompt;
    }

    ~PromptOnTerminal() {
        if (prompt_ > 0) kill(prompt_, SIGKILL);
        if (leader_ > 0) {
            int status = 0;
            waitpid(leader_, &status, 0);
        }
        for (int fd : {master_, slave_, statuses_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool started() const { return prompt_ > 0 && slave_ >= 0; }
    pid_t prompt() const { return prompt_; }

    // True when the terminal echoes what is typed.
    bool echoes() const {
        termios settings{};
        EXPECT_EQ(tcgetattr(slave_, &settings), 0);
        return (settings.c_lflag & ECHO) != 0;
    }

    // Reads what the program wrote until `text` has come `times` times in all; false at the
    // deadline.
    bool waitForOutput(const std::string& text, int times = 1) {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            int seen = 0;
            for (size_t at = output_.find(text); at != std::string::npos;
                 at = output_.find(text, at + text.size())) {
                ++seen;
            }
            if (seen >= times) return true;
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return false;
            char bytes[256];
            const ssize_t got = read(master_, bytes, sizeof bytes);
            if (got <= 0) return false;
            output_.append(bytes, static_cast<size_t>(got));
        }
    }
    const std::string& output() const { return output_; }

    void type(const std::string& text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The next wait status of the prompt's program (stopped, continued, ended); -1 at the deadline.
    int nextStatus() {
        int status = -1;
        return readExactly(&status, sizeof status) ? status : -1;
    }

  private:
    // In the child: a new session whose controlling terminal is the pseudo-terminal, a
    // grandchild in a foreground process group of its own that runs the prompt, and the wait
    // statuses of that grandchild sent down `report`. Async-signal-safe calls only.
    [[noreturn]] static void runLeader(const char* name, int report) {
        setsid();
        const int terminal = open(name, O_RDWR);
        if (terminal < 0) _exit(120);
        ioctl(terminal, TIOCSCTTY, 0);
        const pid_t prompt = fork();
        if (prompt == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from a background group
            tcsetpgrp(terminal, getpid());
            signal(SIGTTOU, SIG_DFL);
            dup2(terminal, 0);
            dup2(terminal, 1);
            dup2(terminal, 2);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            execl(ORV_PASSWORD_PROMPT_PROBE, ORV_PASSWORD_PROMPT_PROBE, static_cast<char*>(nullptr));
            _exit(121);
        }
        if (prompt < 0) _exit(122);
        setpgid(prompt, prompt);
        if (write(report, &prompt, sizeof prompt) != sizeof prompt) _exit(123);
        for (;;) {
            int status = 0;
            if (waitpid(prompt, &status, WUNTRACED | WCONTINUED) < 0) {
                if (errno == EINTR) continue;
                _exit(124);
            }
            if (write(report, &status, sizeof status) != sizeof status) _exit(125);
            if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        }
    }

    bool readExactly(void* into, size_t size) {
        const auto deadline = Clock::now() + kPatience;
        size_t done = 0;
        while (done < size) {
            pollfd ready{statuses_, POLLIN, 0};
            if (poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return false;
            const ssize_t got = read(statuses_, static_cast<char*>(into) + done, size - done);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    int statuses_ = -1;
    pid_t leader_ = -1;
    pid_t prompt_ = -1;
    std::string output_;
};

TEST(PasswordPromptSignal, EchoIsBackOnBeforeASignalEndsTheProgram) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        PromptOnTerminal terminal;
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.waitForOutput("Password: ")) << terminal.output();
        ASSERT_FALSE(terminal.echoes()) << "the prompt waits with echo off";
        ASSERT_EQ(kill(terminal.prompt(), signalNumber), 0);
        const int status = terminal.nextStatus();
        ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber) << "the signal's default action ended it";
        EXPECT_TRUE(terminal.echoes());
    }
}

TEST(PasswordPromptSignal, AStopTurnsEchoOnAndTheContinuedPromptOffAgain) {
    PromptOnTerminal terminal;
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForOutput("Password: ")) << terminal.output();
    ASSERT_FALSE(terminal.echoes());
    ASSERT_EQ(kill(terminal.prompt(), SIGTSTP), 0);
    int status = terminal.nextStatus();
    ASSERT_TRUE(status != -1 && WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    EXPECT_TRUE(terminal.echoes()) << "the stopped prompt leaves the terminal as it found it";

    ASSERT_EQ(kill(terminal.prompt(), SIGCONT), 0);
    status = terminal.nextStatus();
    ASSERT_TRUE(status != -1 && WIFCONTINUED(status)) << "status " << status;
    ASSERT_TRUE(terminal.waitForOutput("Password: ", 2)) << "the prompt shows itself again";
    EXPECT_FALSE(terminal.echoes());
    terminal.type("typed words\n");
    status = terminal.nextStatus();
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(terminal.waitForOutput("read 11")) << terminal.output();
    EXPECT_EQ(terminal.output().find("typed words"), std::string::npos) << "never echoed";
    EXPECT_TRUE(terminal.echoes());
}

}  // namespace
