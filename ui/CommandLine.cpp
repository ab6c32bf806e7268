/*
 * Reads the program's arguments into one optional table name, or into a refusal that quotes the
 * first argument it cannot take. AbsolutePath works apart from that: it makes a path absolute by
 * its text alone and asks nothing of the file system, so the file need not exist.
 */
#include "CommandLine.h"

namespace tablitsa {

namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr char kSeparator = '/';

CommandLine Refusal(std::string_view what, const std::string& argument) {
    CommandLine refused;
    refused.action = CommandLine::Action::Refuse;
    refused.message = "tablitsa: " + std::string(what) + " \"" + argument + "\"";
    return refused;
}

// A lone "-" is no option: it is taken as a table name.
bool IsOption(const std::string& argument) {
    return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // The first "--" is dropped; after it "-a.txt", or a second "--", is a name.
        if (!optionsEnded && argument == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && IsOption(argument)) {
            return Refusal("неизвестный параметр", argument);
        } else if (line.table) {
            return Refusal("лишний аргумент", argument);
        } else {
            line.table = argument;
        }
    }
    return line;
}

std::string AbsolutePath(std::string_view path, std::string_view currentFolder) {
    // No name names no file, wherever the program runs.
    if (path.empty()) {
        return {};
    }
    const bool relative = path.front() != kSeparator;
    const std::string whole =
        relative ? std::string(currentFolder) + kSeparator + std::string(path) : std::string(path);
    // In "/home/u" the path "a//./b" becomes "/home/u/a/b". A ".." stays as written: dropping it
    // with the step before it could reach another folder when that step is a link.
    std::string result;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find(kSeparator, start);
        if (end == std::string::npos) {
            end = whole.size();
        }
        const std::string_view step(whole.data() + start, end - start);
        if (!step.empty() && step != ".") {
            result += kSeparator;
            result += step;
        }
        start = end + 1;
    }
    // A path that names a folder keeps saying so: the load then fails on the
    // folder, not on a file of that name.
    const bool folder = path.back() == kSeparator || path == "." || path.ends_with("/.");
    // With no steps left, as from "/" or "//.", the result is the root "/".
    if (result.empty() || folder) {
        result += kSeparator;
    }
    return result;
}

}  // namespace tablitsa
