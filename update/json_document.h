// Parsing of the JSON files the launcher reads: the folder file and the update manifests.
// Every JSON read goes through parseJsonDocument, so no file content can end the process.
// Any thread; no shared state.
#pragma once

#include <string>

namespace Json {
class Value;
}

// Parses `text` as jsoncpp's Json::Reader does with its default features (comments allowed, any
// value at the top level). Returns false, with `document` null, when the text is not JSON or
// nests deeper than the reader allows; never throws.
[[nodiscard]] bool parseJsonDocument(const std::string& text, Json::Value* document);
