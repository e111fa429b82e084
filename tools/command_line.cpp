/*
 * Turns the program's words into a ToolArguments, driven by one table of options that serves both
 * parsing and help. parseCommandLine walks the words once: an option is looked up for the current
 * command, its value is found, and the row's function stores it straight into the result, while
 * other words are collected by position. Rules that span several words are checked only after the
 * walk, since options may come in any order. usageText prints the same table, so a new row reaches
 * the parser and the help text together.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace {

// One named option: the command it belongs to, its value's placeholder (null for a flag), and
// where the value goes. `apply` is false for a value the option cannot take. Only a repeatable
// option may be given more than once.
struct Option {
    ToolCommand command;
    const char* name;
    const char* value;
    const char* help;
    // A plain function pointer is enough because the table's lambdas capture nothing. A flag's
    // function is handed an empty text and ignores it.
    bool (*apply)(ToolArguments&, const std::string&);
    bool repeatable = false;
};

// A byte count: decimal digits, optionally followed by K or M (binary multiples, either case).
bool parseByteCount(const std::string& text, int64_t& bytes) {
    // "4M" becomes the digits "4" and the unit 1048576, so 4194304; "65536" keeps the unit 1.
    // `bytes` is written only on success.
    std::string digits = text;
    int64_t unit = 1;
    if (!digits.empty()) {
        const char last = digits.back();
        if (last == 'K' || last == 'k') unit = int64_t{1} << 10;
        if (last == 'M' || last == 'm') unit = int64_t{1} << 20;
        if (unit != 1) digits.pop_back();
    }
    // A bare "K" has no digits left at this point and is refused. Leading zeros count towards the
    // twelve digits, and the value 0 passes.
    if (digits.empty() || digits.size() > 12) return false;
    int64_t number = 0;
    for (char c : digits) {
        // This refuses signs, spaces and fractions, and a second suffix too: "4MK" loses its K
        // above and fails here on the M.
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // Twelve digits times 2^20 stays well inside 64 bits.
    bytes = number * unit;
    return true;
}

// Ten years: an expiry further away than that is no expiry.
constexpr int64_t kMaxExpirySeconds = int64_t{10} * 366 * 86400;

// A duration: decimal digits followed by its unit, d (days), h (hours), m (minutes) or s
// (seconds); more than 0 and at most ten years.
bool parseDuration(const std::string& text, int64_t& seconds) {
    // At least one digit and a unit, at most nine digits and a unit. The length is bounded before
    // any arithmetic is done.
    if (text.size() < 2 || text.size() > 10) return false;
    int64_t unit = 0;
    switch (text.back()) {
        case 'd': unit = 86400; break;
        case 'h': unit = 3600; break;
        case 'm': unit = 60; break;
        case 's': unit = 1; break;
        // There is no default unit: "30" ends in a digit and is refused, and so is "30D", because
        // the units are lower case only.
        default: return false;
    }
    int64_t number = 0;
    // The loop stops before the last character, the unit already read: "90m" gives 90 here and
    // 5400 seconds after the multiplication.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + (text[i] - '0');
    }
    // Nine digits times a day's seconds stays well inside 64 bits.
    number *= unit;
    // "0s" fails here. "3660d" is exactly the maximum of 316224000 seconds and passes; "3661d"
    // does not.
    if (number <= 0 || number > kMaxExpirySeconds) return false;
    seconds = number;
    return true;
}

// Takes a single digit, so "08" and "10" are refused. The upper bound is compared as a character,
// which holds only while kMaxConnections is at most 9.
bool parseConnections(const std::string& text, int& connections) {
    if (text.empty() || text.size() > 1 || text[0] < '1' ||
        text[0] > '0' + PublishRequest::kMaxConnections) {
        return false;
    }
    connections = text[0] - '0';
    return true;
}

// The order of the rows is the order of the help text. The names listed in kPositionalPublish must
// each keep a Publish row here, because the positional form uses the looked-up row without testing
// it for null.
const Option kOptions[] = {
    {ToolCommand::Publish, "--release", "DIR", "folder of the release's files (flat)",
     [](ToolArguments& a, const std::string& v) {
         a.publish.releaseFolder = v;
         return true;
     }},
    {ToolCommand::Publish, "--base-url", "URL",
     "http(s) URL the files are served under; its path becomes folders of the output",
     [](ToolArguments& a, const std::string& v) {
         a.publish.baseUrl = v;
         return true;
     }},
    {ToolCommand::Publish, "--version", "TEXT", "the release's version text",
     [](ToolArguments& a, const std::string& v) {
         a.publish.version = v;
         return true;
     }},
    {ToolCommand::Publish, "--installer", "NAME", "the installer, a file of the release folder",
     [](ToolArguments& a, const std::string& v) {
         a.publish.installerFileName = v;
         return true;
     }},
    {ToolCommand::Publish, "--output", "DIR", "the server's document root (created when missing)",
     [](ToolArguments& a, const std::string& v) {
         a.publish.outputTree = v;
         return true;
     }},
    {ToolCommand::Publish, "--sign", "SECRET-KEY-FILE",
     "sign the manifest with this minisign secret key (password: ORV_SIGN_PASSWORD, else asked)",
     [](ToolArguments& a, const std::string& v) {
         a.signKeyFile = v;
         return true;
     }},
    {ToolCommand::Publish, "--mirror", "URL",
     "another http(s) URL serving the same files, listed per file as a mirror (repeatable)",
     [](ToolArguments& a, const std::string& v) {
         std::string ignored;
         // The URL is stored before it is checked; a refused one stays in the list, but the parse
         // then fails as a whole. The checker's own text is dropped in favour of the parser's "bad
         // value" message.
         a.publish.mirrorBaseUrls.push_back(v);
         return isUsableBaseUrl(v, ignored);
     },
     true},
    {ToolCommand::Publish, "--piece-size", "BYTES",
     "piece size of the per-piece digests, at least 64K, e.g. 4M or 512K (default 4M; 0: none)",
     [](ToolArguments& a, const std::string& v) { return parseByteCount(v, a.publish.pieceSize); }},
    {ToolCommand::Publish, "--connections", "N",
     "transfers the launcher may run at once, 1-8 (not written unless given)",
     [](ToolArguments& a, const std::string& v) {
         return parseConnections(v, a.publish.connections);
     }},
    {ToolCommand::Publish, "--expires", "DURATION",
     "with --sign: launchers refuse the release this long after signing; digits and a unit, "
     "d, h, m or s (30d, 12h, 90m, 3600s)",
     [](ToolArguments& a, const std::string& v) {
         return parseDuration(v, a.publish.expiresAfterSeconds);
     }},
    {ToolCommand::Keygen, "--no-password", nullptr, "leave the secret key unencrypted",
     [](ToolArguments& a, const std::string&) {
         a.keygen.encrypt = false;
         return true;
     }},
    {ToolCommand::Keygen, "--force", nullptr, "replace existing key files",
     [](ToolArguments& a, const std::string&) {
         a.keygen.overwrite = true;
         return true;
     }},
};

// The publish options the positional form gives in its order.
const char* const kPositionalPublish[] = {"--release", "--base-url", "--version", "--installer",
                                          "--output"};

// The command is part of the lookup, so --force is unknown when publishing and --mirror is unknown
// to keygen.
const Option* findOption(ToolCommand command, const std::string& name) {
    for (const Option& option : kOptions) {
        if (option.command == command && name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

// `out` is filled while the words are read, so after a false return or a Help command it may hold
// only part of them. Look at the result and the command before using the other fields.
bool parseCommandLine(const std::vector<std::string>& args, ToolArguments& out,
                      std::string& message) {
    out = ToolArguments();
    size_t i = 0;
    // Only the first word can select keygen. A release folder of that name in the positional form
    // has to be written another way, such as "./keygen".
    if (!args.empty() && args[0] == "keygen") {
        out.command = ToolCommand::Keygen;
        i = 1;
    }
    std::set<std::string> given;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Comparing the first two characters also works for words shorter than that, the empty
        // word included: they differ from "--" and count as positional.
        if (optionsEnded || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (arg == "--" && !optionsEnded) {
                optionsEnded = true;
            } else if (arg == "-h") {
                out.command = ToolCommand::Help;
                return true;
            } else {
                positional.push_back(arg);
            }
            continue;
        }
        size_t equals = arg.find('=');
        // Only the first "=" splits the word, so a URL value may contain more of them. Without
        // one, find gives npos and substr returns the whole word.
        std::string name = arg.substr(0, equals);
        // Help ends the walk at once: mistakes in later words go unreported, while one in an
        // earlier word has already failed the parse.
        if (name == "--help") {
            out.command = ToolCommand::Help;
            return true;
        }
        const Option* option = findOption(out.command, name);
        if (!option) {
            message = "unknown option: " + name;
            return false;
        }
        // insert reports whether the name is new. The set is needed again after the walk, to tell
        // the named form from the positional one and to find missing options.
        if (!given.insert(name).second && !option->repeatable) {
            message = "option given twice: " + name;
            return false;
        }
        std::string value;
        if (option->value && equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (option->value) {
            if (i + 1 >= args.size()) {
                message = "option " + name + " needs a value " + option->value;
                return false;
            }
            // The next word is taken as it stands, even when it starts with "--", and the
            // increment keeps the loop from reading it again.
            value = args[++i];
        } else if (equals != std::string::npos) {
            message = "option " + name + " takes no value";
            return false;
        }
        if (!option->apply(out, value)) {
            message = "bad value for " + name + ": " + value;
            return false;
        }
    }
    // The expiry is part of the signed comment: an unsigned release cannot carry one.
    if (out.publish.expiresAfterSeconds > 0 && out.signKeyFile.empty()) {
        message = "--expires needs --sign";
        return false;
    }

    if (out.command == ToolCommand::Keygen) {
        if (positional.size() != 2) {
            message = "keygen needs a public and a secret key file";
            return false;
        }
        out.keygen.publicKeyFile = positional[0];
        out.keygen.secretKeyFile = positional[1];
        return true;
    }
    const size_t fields = std::size(kPositionalPublish);
    // One named release field is enough to rule out the positional form, even when five positional
    // words are present.
    bool anyNamed = std::any_of(std::begin(kPositionalPublish), std::end(kPositionalPublish),
                                [&](const char* name) { return given.count(name) > 0; });
    if (positional.size() == fields && !anyNamed) {
        for (size_t f = 0; f < fields; ++f) {
            // The positional fields take any text; publishRelease checks them.
            (void)findOption(ToolCommand::Publish, kPositionalPublish[f])
                ->apply(out, positional[f]);
        }
        return true;
    }
    if (!positional.empty()) {
        // Five positional words get this far only if a release field was also named, hence the
        // separate message; with any other count the first word is reported.
        message = positional.size() == fields
                      ? "give the release either by position or by name, not both"
                      : "unexpected argument: " + positional[0];
        return false;
    }
    // Presence is judged by the names seen, so "--release=" counts as given with an empty value.
    // The first name absent, in table order, is the one reported.
    for (const char* name : kPositionalPublish) {
        if (!given.count(name)) {
            message = std::string("missing option ") + name;
            return false;
        }
    }
    return true;
}

std::string usageText(const std::string& program) {
    std::string text =
        "usage: " + program +
        " --release DIR --base-url URL --version TEXT --installer NAME --output DIR\n"
        "           [--sign SECRET-KEY-FILE [--expires DURATION]] [--mirror URL]... "
        "[--piece-size BYTES] [--connections N]\n"
        "       " +
        program +
        " <release-folder> <base-url> <version> <installer-file> "
        "<output-tree> [publish options]\n"
        "       " +
        program +
        " keygen [--no-password] [--force] PUBLIC-KEY-FILE SECRET-KEY-FILE\n"
        "Copies every file of the release folder to the output tree under the path of the base\n"
        "URL and writes <output>/update_cfg/OrvDownload.json (and, with --sign, its .minisig).\n"
        "Each file is listed with its MD5, its size, the MD5 of each piece (4 MiB unless\n"
        "--piece-size says otherwise) and, with --mirror, its URL under every mirror.\n"
        "keygen makes a key pair in minisign's formats; the public key's base64 line goes into\n"
        "the launcher's build setting ORV_RELEASE_PUBLIC_KEYS.\n"
        "Passwords come from the environment variable ORV_SIGN_PASSWORD, else from the terminal.\n"
        "Options:\n";
    for (const Option& option : kOptions) {
        std::string left = std::string("  ") +
                           (option.command == ToolCommand::Keygen ? "keygen " : "") + option.name +
                           (option.value ? std::string(" ") + option.value : "");
        // Pads the left column to 32 characters, or to two spaces past a longer entry. "
        // --release DIR" has 15 characters and gets 17 spaces.
        left.resize(std::max<size_t>(left.size() + 2, 32), ' ');
        text += left + option.help + "\n";
    }
    // --help has no row in the table, as the parser handles it before the lookup, so its line is
    // written out by hand.
    text += "  --help                        this text\n";
    return text;
}
