#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablitsa {

// What the program's command line asks for. It is read before the
// application object exists, so that a refusal needs no display, no window
// and no settings.
struct CommandLine {
    enum class Action {
        // The window, on `table` when one is named, else on the remembered
        // table.
        OpenWindow,
        // `message` on standard error, then exit code kUsageErrorExit.
        Refuse,
        // HelpText() on standard output, then exit code 0.
        PrintHelp,
        // VersionText() on standard output, then exit code 0.
        PrintVersion,
    };

    Action action = Action::OpenWindow;
    // The table file to open instead of the remembered one, as given.
    std::optional<std::string> table;
    // The line a refusal writes, without its line end.
    std::string message;
};

// The exit code of a command line the program refuses.
inline constexpr int kUsageErrorExit = 2;

// `arguments`: the command line without the program's name, read from the
// left. Takes at most one operand, the table's path; an argument that starts
// with '-' (but "-" alone) is an option, and "--" ends the options. The first
// --help or --version before "--" decides at once, whatever follows it; an
// argument before it that does not fit (an unknown option, a second path)
// refuses the whole line.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What --help prints, with its last line end: the usage, the options, the
// keys, the files (the machine-wide hive being `hiveFolder`) and the
// environment, in Russian.
[[nodiscard]] std::string HelpText(std::string_view hiveFolder);

// What --version prints, with its line end: "tablitsa `version`".
[[nodiscard]] std::string VersionText(std::string_view version);

// `path` as the file dialog would give it: a relative one taken from
// `currentFolder` (an absolute path), without "." steps or doubled
// separators. ".." steps stay, so the file system resolves them through any
// symbolic link, as it would for the path as given; a path ending in a
// separator keeps it. An empty path stays empty: it names no file.
[[nodiscard]] std::string AbsolutePath(std::string_view path, std::string_view currentFolder);

}  // namespace tablitsa
