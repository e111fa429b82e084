// Text conversion between the system code page (paths, messages) and UTF-8 (the UI toolkit,
// JSON files). Thread-safe.
#pragma once

#include <string>

// System code page -> UTF-8. Every text handed to the UI toolkit passes through it.
std::string ansiToUtf8(const std::string& text);

// UTF-8 -> system code page. Characters the code page cannot hold are dropped.
std::string utf8ToAnsi(const std::string& text);
