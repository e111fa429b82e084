// Asks for a password on its controlling terminal through the platform's prompt and prints what
// came of it ("read <bytes>", "failed", ...). The prompt's signal tests start it on a
// pseudo-terminal (password_prompt_signal_test.cpp).
#include <cstdio>

#include "platform/password_input.h"
#include "platform/secret_buffer.h"

int main() {
    platform::SecretBuffer password(platform::SecretBuffer::kPasswordCapacity);
    switch (platform::readPasswordFromTerminal("Password: ", password)) {
        case platform::PasswordPrompt::Read:
            std::printf("read %zu\n", password.size());
            return 0;
        case platform::PasswordPrompt::NoTerminal:
            std::printf("no terminal\n");
            return 2;
        case platform::PasswordPrompt::TooLong:
            std::printf("too long\n");
            return 3;
        case platform::PasswordPrompt::Failed:
            break;
    }
    std::printf("failed\n");
    return 1;
}
