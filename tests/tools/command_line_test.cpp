#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

std::string describe(const ToolArguments& a) {
    const PublishRequest& p = a.publish;
    switch (a.command) {
        case ToolCommand::Help:
            return "help";
        case ToolCommand::Keygen:
            return "keygen " + a.keygen.publicKeyFile + " " + a.keygen.secretKeyFile +
                   (a.keygen.encrypt ? "" : " unencrypted") + (a.keygen.overwrite ? " force" : "");
        case ToolCommand::Publish:
            break;
    }
    return "publish " + p.releaseFolder + "|" + p.baseUrl + "|" + p.version + "|" +
           p.installerFileName + "|" + p.outputTree + (a.signKeyFile.empty() ? "" : " sign ") +
           a.signKeyFile;
}

TEST(CommandLine, ReadsEveryForm) {
    struct Case {
        Args args;
        const char* expected;
    };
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
        {{"keygen", "k.pub", "k.sec"}, "keygen k.pub k.sec"},
        {{"keygen", "--no-password", "k.pub", "--force", "k.sec"},
         "keygen k.pub k.sec unencrypted force"},
        {{"--help"}, "help"},
        {{"keygen", "-h"}, "help"},
        {{"rel", "--help"}, "help"},
    };
    for (const Case& c : cases) {
        ToolArguments arguments;
        std::string message;
        ASSERT_TRUE(parseCommandLine(c.args, arguments, message)) << c.expected << ": " << message;
        EXPECT_EQ(describe(arguments), c.expected);
    }
}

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
        {{"keygen", "a"}, "keygen needs a public and a secret key file"},
        {{"keygen", "a", "b", "c"}, "keygen needs a public and a secret key file"},
    };
    for (const Case& c : cases) {
        ToolArguments arguments;
        std::string message;
        EXPECT_FALSE(parseCommandLine(c.args, arguments, message)) << c.message;
        EXPECT_EQ(message, c.message);
    }
}

TEST(CommandLine, UsageListsEveryOption) {
    std::string usage = usageText("OrvPublish");
    for (const char* option : {"--release DIR", "--base-url URL", "--version TEXT",
                               "--installer NAME", "--output DIR", "--sign SECRET-KEY-FILE",
                               "keygen --no-password", "keygen --force", "ORV_SIGN_PASSWORD"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
