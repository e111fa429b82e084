#include "update/json_document.h"

#include <json/json.h>

bool parseJsonDocument(const std::string& text, Json::Value* document) {
    *document = Json::Value();
    try {
        Json::Reader reader;
        if (reader.parse(text, *document)) return true;
    } catch (...) {
        // The reader throws once nesting passes its stack limit (about a thousand levels): such
        // a file is as unusable as one that is not JSON at all.
    }
    *document = Json::Value();
    return false;
}
