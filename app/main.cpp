#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

int main() {
    int result = runLauncher();
    // Detached transfer threads may still run: end without tearing down static objects.
    std::fflush(nullptr);
    std::_Exit(result);
}
