/*
 * Checks the publisher tool's command line through parseCommandLine() and usageText(), without
 * running a command. Accepted argument lists are parsed into a ToolArguments, which describe()
 * flattens to one line of text, so a table row can state the whole expected result as a string.
 * Refused lists are compared by their exact message. A new option needs a part in describe() as
 * well as rows in the tables, or a wrongly parsed value would go unnoticed.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Turns parsed arguments into the text the table of accepted forms expects. Optional settings
// appear only when they differ from their defaults, so a row that leaves them out also checks that
// they stayed untouched.
std::string describe(const ToolArguments& a) {
    const PublishRequest& p = a.publish;
    // Help and keygen return from inside the switch; publish leaves it and is described below,
    // where its optional parts are appended in a fixed order, whatever order the arguments came
    // in.
    switch (a.command) {
        case ToolCommand::Help:
            return "help";
        case ToolCommand::Keygen:
            return "keygen " + a.keygen.publicKeyFile + " " + a.keygen.secretKeyFile +
                   (a.keygen.encrypt ? "" : " unencrypted") + (a.keygen.overwrite ? " force" : "");
        case ToolCommand::Publish:
            break;
    }
    // The five required values are joined with "|", so an empty one stays visible: an empty
    // version gives "||" between the base URL and the installer.
    std::string text = "publish " + p.releaseFolder + "|" + p.baseUrl + "|" + p.version + "|" +
                       p.installerFileName + "|" + p.outputTree +
                       (a.signKeyFile.empty() ? "" : " sign ") + a.signKeyFile;
    // Mirrors are written in stored order, so a parser that reordered or dropped one would fail
    // the row.
    for (const std::string& mirror : p.mirrorBaseUrls) text += " mirror " + mirror;
    // Compared with the default rather than with 0, because 0 is an accepted piece size and must
    // show as "pieces 0". The "4M" row expects no such part, which pins the default at 4194304
    // bytes.
    if (p.pieceSize != PublishRequest::kDefaultPieceSize) {
        text += " pieces " + std::to_string(p.pieceSize);
    }
    // 0 stands for "not given" here, and the parser refuses 0 as a typed value, so the two cannot
    // be confused. The same holds for the expiry below.
    if (p.connections != 0) text += " connections " + std::to_string(p.connections);
    if (p.expiresAfterSeconds != 0) text += " expires " + std::to_string(p.expiresAfterSeconds);
    return text;
}

// Covers positions, names, "--name value", "--name=value" and mixed orders. Only the first "="
// splits a name from its value, so a base URL keeps its "?a=b".
TEST(CommandLine, ReadsEveryForm) {
    struct Case {
        Args args;
        const char* expected;
    };
    // Sizes and durations are expected already multiplied out: 512K is 512 * 1024 = 524288, and
    // 30d is 30 * 86400 = 2592000. The row with twelve nines and M checks that the product is
    // computed in 64 bits. The 3660d row is the longest expiry accepted; 3661d is in the table of
    // refusals.
    const Case cases[] = {
        {{"rel", "http://h/r/", "1.0", "setup.exe", "out"},
         "publish rel|http://h/r/|1.0|setup.exe|out"},
        {{"rel", "http://h/r/", "1.0", "setup.exe", "out", "--sign", "k.sec"},
         "publish rel|http://h/r/|1.0|setup.exe|out sign k.sec"},
        {{"--sign=k.sec", "rel", "http://h/r/", "1.0", "setup.exe", "out"},
         "publish rel|http://h/r/|1.0|setup.exe|out sign k.sec"},
        {{"--output", "out", "--installer", "setup.exe", "--version", "1.0", "--base-url",
          "http://h/r/", "--release", "rel"},
         "publish rel|http://h/r/|1.0|setup.exe|out"},
        {{"--release=rel", "--base-url=http://h/r/?a=b", "--version=", "--installer=s.exe",
          "--output=o"},
         "publish rel|http://h/r/?a=b||s.exe|o"},
        // Values that look like options are taken as values, and "--" ends the options.
        {{"--release", "--x", "--base-url", "u", "--version", "-1", "--installer", "i", "--output",
          "o"},
         "publish --x|u|-1|i|o"},
        {{"--", "--rel", "u", "v", "i", "o"}, "publish --rel|u|v|i|o"},
        {{"-1", "u", "v", "i", "o"}, "publish -1|u|v|i|o"},
        // Delivery options: mirrors repeat in order, piece sizes in bytes, K or M.
        {{"rel", "http://h/r/", "1.0", "setup.exe", "out", "--mirror", "http://m1/r/",
          "--mirror=https://m2:8443", "--connections", "4"},
         "publish rel|http://h/r/|1.0|setup.exe|out mirror http://m1/r/ mirror https://m2:8443 "
         "connections 4"},
        {{"rel", "u", "v", "i", "o", "--piece-size", "0"}, "publish rel|u|v|i|o pieces 0"},
        {{"rel", "u", "v", "i", "o", "--piece-size", "1"}, "publish rel|u|v|i|o pieces 1"},
        {{"rel", "u", "v", "i", "o", "--piece-size=512K"}, "publish rel|u|v|i|o pieces 524288"},
        {{"rel", "u", "v", "i", "o", "--piece-size", "16m"}, "publish rel|u|v|i|o pieces 16777216"},
        {{"rel", "u", "v", "i", "o", "--piece-size", "4M"}, "publish rel|u|v|i|o"},
        {{"rel", "u", "v", "i", "o", "--piece-size", "999999999999M"},
         "publish rel|u|v|i|o pieces 1048575999998951424"},
        {{"rel", "u", "v", "i", "o", "--connections=1"}, "publish rel|u|v|i|o connections 1"},
        {{"rel", "u", "v", "i", "o", "--connections=8"}, "publish rel|u|v|i|o connections 8"},
        // Expiry durations in days, hours, minutes or seconds, only with a signature.
        {{"rel", "u", "v", "i", "o", "--sign", "k", "--expires", "30d"},
         "publish rel|u|v|i|o sign k expires 2592000"},
        {{"rel", "u", "v", "i", "o", "--expires=12h", "--sign", "k"},
         "publish rel|u|v|i|o sign k expires 43200"},
        {{"rel", "u", "v", "i", "o", "--sign", "k", "--expires", "90m"},
         "publish rel|u|v|i|o sign k expires 5400"},
        {{"rel", "u", "v", "i", "o", "--sign", "k", "--expires", "3600s"},
         "publish rel|u|v|i|o sign k expires 3600"},
        {{"rel", "u", "v", "i", "o", "--sign", "k", "--expires", "3660d"},
         "publish rel|u|v|i|o sign k expires 316224000"},
        {{"keygen", "k.pub", "k.sec"}, "keygen k.pub k.sec"},
        {{"keygen", "--no-password", "k.pub", "--force", "k.sec"},
         "keygen k.pub k.sec unencrypted force"},
        {{"--help"}, "help"},
        {{"keygen", "-h"}, "help"},
        {{"rel", "--help"}, "help"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so that no mirror or flag from an earlier row can leak into this
        // one.
        ToolArguments arguments;
        std::string message;
        // Stops the test at the first refused row, since describing arguments that failed to parse
        // would say nothing; the parser's message is printed to show why.
        ASSERT_TRUE(parseCommandLine(c.args, arguments, message)) << c.expected << ": " << message;
        EXPECT_EQ(describe(arguments), c.expected);
    }
}

// Each row has to fail with exactly the message given, which also pins which complaint wins when
// several would apply.
TEST(CommandLine, RefusesWhatItCannotRead) {
    struct Case {
        Args args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "missing option --release"},
        {{"rel", "u", "v", "i"}, "unexpected argument: rel"},
        {{"rel", "u", "v", "i", "o", "x"}, "unexpected argument: rel"},
        {{"--release", "rel", "r", "u", "v", "i", "o"},
         "give the release either by position or by name, not both"},
        {{"--release", "r", "--base-url", "u", "--version", "v", "--installer", "i"},
         "missing option --output"},
        {{"--release", "r", "--release", "s"}, "option given twice: --release"},
        {{"--sign"}, "option --sign needs a value SECRET-KEY-FILE"},
        {{"--colour", "r"}, "unknown option: --colour"},
        {{"--no-password", "r", "u", "v", "i", "o"}, "unknown option: --no-password"},
        {{"keygen", "--sign", "k", "a", "b"}, "unknown option: --sign"},
        {{"keygen", "--force=yes", "a", "b"}, "option --force takes no value"},
        {{"--mirror", "ftp://m/r/"}, "bad value for --mirror: ftp://m/r/"},
        {{"--mirror", "http:///r/"}, "bad value for --mirror: http:///r/"},
        {{"--mirror", "http://m/a b/"}, "bad value for --mirror: http://m/a b/"},
        {{"--mirror="}, "bad value for --mirror: "},
        {{"--mirror"}, "option --mirror needs a value URL"},
        {{"--piece-size", "-1"}, "bad value for --piece-size: -1"},
        {{"--piece-size", "4X"}, "bad value for --piece-size: 4X"},
        {{"--piece-size", "4MM"}, "bad value for --piece-size: 4MM"},
        {{"--piece-size", "M"}, "bad value for --piece-size: M"},
        {{"--piece-size", "2.5M"}, "bad value for --piece-size: 2.5M"},
        {{"--piece-size", " 4"}, "bad value for --piece-size:  4"},
        {{"--piece-size="}, "bad value for --piece-size: "},
        {{"--piece-size", "9999999999999"}, "bad value for --piece-size: 9999999999999"},
        {{"--piece-size", "1", "--piece-size", "2"}, "option given twice: --piece-size"},
        {{"--connections", "0"}, "bad value for --connections: 0"},
        {{"--connections", "9"}, "bad value for --connections: 9"},
        {{"--connections", "04"}, "bad value for --connections: 04"},
        {{"--connections", "2.5"}, "bad value for --connections: 2.5"},
        {{"--connections", "-4"}, "bad value for --connections: -4"},
        {{"--connections", "four"}, "bad value for --connections: four"},
        {{"--connections="}, "bad value for --connections: "},
        {{"rel", "u", "v", "i", "o", "--expires", "30d"}, "--expires needs --sign"},
        {{"--sign", "k", "--expires", "30"}, "bad value for --expires: 30"},
        {{"--sign", "k", "--expires", "30D"}, "bad value for --expires: 30D"},
        {{"--sign", "k", "--expires", "30w"}, "bad value for --expires: 30w"},
        {{"--sign", "k", "--expires", "0d"}, "bad value for --expires: 0d"},
        {{"--sign", "k", "--expires", "d"}, "bad value for --expires: d"},
        {{"--sign", "k", "--expires", "-1d"}, "bad value for --expires: -1d"},
        {{"--sign", "k", "--expires", "1.5d"}, "bad value for --expires: 1.5d"},
        {{"--sign", "k", "--expires", "3661d"}, "bad value for --expires: 3661d"},
        {{"--sign", "k", "--expires", "99999999999s"}, "bad value for --expires: 99999999999s"},
        {{"keygen", "--expires", "1d", "a", "b"}, "unknown option: --expires"},
        {{"keygen", "--mirror", "http://m/", "a", "b"}, "unknown option: --mirror"},
        {{"keygen", "a"}, "keygen needs a public and a secret key file"},
        {{"keygen", "a", "b", "c"}, "keygen needs a public and a secret key file"},
    };
    for (const Case& c : cases) {
        ToolArguments arguments;
        std::string message;
        // Unlike the accepted forms, a failure here lets the loop go on, so one run shows all the
        // rows that are wrong.
        EXPECT_FALSE(parseCommandLine(c.args, arguments, message)) << c.message;
        EXPECT_EQ(message, c.message);
    }
}

// Looks for each option together with its value's placeholder, so renaming either in the usage
// text fails here. ORV_SIGN_PASSWORD is looked for in the same way, though it is not an option.
TEST(CommandLine, UsageListsEveryOption) {
    std::string usage = usageText("OrvPublish");
    for (const char* option :
         {"--release DIR", "--base-url URL", "--version TEXT", "--installer NAME", "--output DIR",
          "--sign SECRET-KEY-FILE", "keygen --no-password", "keygen --force", "ORV_SIGN_PASSWORD",
          "--mirror URL", "--piece-size BYTES", "--connections N"}) {
        // find() gives npos when the text is absent; the option is printed to tell which one is
        // missing.
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
