/*
 * Feeds parseJsonDocument texts it must refuse and texts it must read. A refusal has to come back
 * as false with the output set to null, while a success replaces whatever the output held.
 */
#include "update/json_document.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

TEST(ParseJsonDocument, RefusesWhatIsNotJsonWithoutThrowing) {
    const std::string refused[] = {
        "",
        "{\"ver\":",
        "<html>404</html>",
        // Deeper than the reader's stack limit, where it throws inside.
        std::string(5000, '['),
        std::string(5000, '[') + std::string(5000, ']'),
        "{\"a\":" + std::string(2000, '{'),
    };
    for (const std::string& text : refused) {
        // Starts as the number 7, so the null check below shows that a failed parse overwrites the
        // caller's value.
        Json::Value document(7);
        EXPECT_FALSE(parseJsonDocument(text, &document)) << text.substr(0, 40);
        EXPECT_TRUE(document.isNull()) << text.substr(0, 40);
    }
}

TEST(ParseJsonDocument, ReadsAnyValueWithComments) {
    Json::Value document;
    ASSERT_TRUE(parseJsonDocument("// kept\n{\"downPath\":\"/x\" /* c */}\r\n", &document));
    EXPECT_EQ(document["downPath"].asString(), "/x");
    ASSERT_TRUE(parseJsonDocument("[1,2]", &document));
    EXPECT_EQ(document.size(), 2u);
    // Nesting the reader still allows is read.
    ASSERT_TRUE(parseJsonDocument(std::string(500, '[') + std::string(500, ']'), &document));
    EXPECT_TRUE(document.isArray());
}

}  // namespace
