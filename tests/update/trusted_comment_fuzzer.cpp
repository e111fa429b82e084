// libFuzzer target: arbitrary bytes as a signature's trusted comment, through the readers of its
// "timestamp:" and "expires:" fields.
// Input layout: the comment, then optionally a NUL byte and a tail; the tail, after a tab, is
// appended to the comment for the second round of checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/manifest_signature.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Where the first field `name` starts (the text's start, or after a tab), or npos.
size_t firstField(const std::string& comment, const std::string& name) {
    for (size_t at = comment.find(name); at != std::string::npos; at = comment.find(name, at + 1)) {
        if (at == 0 || comment[at - 1] == '\t') return at;
    }
    return std::string::npos;
}

// The field `name` as its reader found it (`result`: 0 absent, 1 a number in `value`, 2
// malformed), checked against the text itself.
void checkField(const std::string& comment, const std::string& name, int result, int64_t value) {
    const size_t at = firstField(comment, name);
    require((result == 0) == (at == std::string::npos), "absent exactly when no field starts");
    if (result != 1) return;
    require(value >= 0 && value < 1000000000000000000, "a value of at most 18 digits");
    // The digits after the name, up to a tab or the end, are the value.
    const size_t start = at + name.size();
    size_t end = comment.find('\t', start);
    if (end == std::string::npos) end = comment.size();
    require(end > start && end - start <= 18, "1 to 18 characters of value");
    int64_t number = 0;
    for (size_t i = start; i < end; ++i) {
        require(comment[i] >= '0' && comment[i] <= '9', "the value is digits");
        number = number * 10 + (comment[i] - '0');
    }
    require(number == value, "the value is the digits' number");
}

struct Fields {
    int timestamp = 0;
    int64_t timestampValue = -1;
    int expires = 0;
    int64_t expiresValue = -1;
};

Fields readFields(const std::string& comment) {
    Fields fields;
    int64_t value = -1;
    if (trustedCommentTimestamp(comment, &value)) {
        fields.timestamp = 1;
        fields.timestampValue = value;
    } else {
        // The timestamp's reader folds absent and malformed into false; tell them apart here.
        fields.timestamp = firstField(comment, "timestamp:") == std::string::npos ? 0 : 2;
    }
    value = -1;
    switch (trustedCommentExpiry(comment, &value)) {
        case ExpiryField::Absent:
            fields.expires = 0;
            break;
        case ExpiryField::Present:
            fields.expires = 1;
            fields.expiresValue = value;
            break;
        case ExpiryField::Malformed:
            fields.expires = 2;
            break;
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string comment = input.substr(0, split);
    const std::string tail = split == std::string::npos ? std::string() : input.substr(split + 1);

    const Fields fields = readFields(comment);
    checkField(comment, "timestamp:", fields.timestamp, fields.timestampValue);
    checkField(comment, "expires:", fields.expires, fields.expiresValue);

    // A field found in the comment is not changed by more fields after a tab: the first one
    // counts, and a tab ends a value.
    const std::string longer = comment + "\t" + tail;
    const Fields more = readFields(longer);
    checkField(longer, "timestamp:", more.timestamp, more.timestampValue);
    checkField(longer, "expires:", more.expires, more.expiresValue);
    if (fields.timestamp != 0) {
        require(more.timestamp == fields.timestamp && more.timestampValue == fields.timestampValue,
                "a later timestamp: field changes nothing");
    }
    if (fields.expires != 0) {
        require(more.expires == fields.expires && more.expiresValue == fields.expiresValue,
                "a later expires: field changes nothing");
    }
    return 0;
}
