// Text conversion between the program's system encoding (paths, messages; see
// platform/code_page.h) and UTF-8 (the UI toolkit, JSON files). Both are the identity on Windows,
// where the program's texts are UTF-8, and in UTF-8 locales. Thread-safe.
#pragma once

#include <string>

// System encoding -> UTF-8. Every text handed to the UI toolkit passes through it.
std::string ansiToUtf8(const std::string& text);

// UTF-8 -> system encoding. Characters the encoding cannot hold are dropped.
std::string utf8ToAnsi(const std::string& text);
