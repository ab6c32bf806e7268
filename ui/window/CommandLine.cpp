/*
 * Turns the program's arguments into one decision and builds the texts that answer it, without
 * touching a display, a file or any global state. ParseCommandLine reads the arguments once from
 * the left and returns as soon as one of them settles the outcome, so what stands earlier wins.
 * HelpText and VersionText only put strings together. AbsolutePath works on the characters of a
 * path alone and never asks the file system.
 */
#include "ui/window/CommandLine.h"

#include "HelpKeys.h"

namespace tablitsa {

namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr char kSeparator = '/';

CommandLine Refusal(std::string_view what, const std::string& argument) {
    CommandLine refused;
    refused.action = CommandLine::Action::Refuse;
    refused.message = "tablitsa: " + std::string(what) + " \"" + argument + "\"";
    return refused;
}

// The size test lets "-" alone through as a path. An empty argument is no option either, and
// front() is not reached for it.
bool IsOption(const std::string& argument) {
    return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

// Once "--" is seen, the option branches are skipped: `-- -x.txt` gives the table "-x.txt", and in
// `-- --` the second one is itself the table. `a.txt b.txt --help` is refused at "b.txt", before
// --help is read.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == kHelpOption || argument == kVersionOption)) {
            // A fresh result, so that a path read before the option is not handed on: `a.txt
            // --help` returns no table.
            CommandLine answer;
            answer.action = argument == kHelpOption ? CommandLine::Action::PrintHelp
                                                    : CommandLine::Action::PrintVersion;
            return answer;
        } else if (!optionsEnded && IsOption(argument)) {
            return Refusal("неизвестный параметр", argument);
        } else if (line.table) {
            return Refusal("лишний аргумент", argument);
        } else {
            // Even an empty argument sets `table`, so that a further path after it is refused.
            line.table = argument;
        }
    }
    return line;
}

std::string HelpText(std::string_view hiveFolder) {
    std::string text =
        "Использование: tablitsa [--] [ПУТЬ]\n"
        "               tablitsa --help | --version\n"
        "\n"
        "Редактор таблиц: одно окно с одной таблицей. Без ПУТИ открывает таблицу,\n"
        "открытую последней на этой машине; с ПУТЁМ открывает этот файл (относительный\n"
        "путь берётся от текущей папки) и запоминает его, когда он загружен.\n"
        "\n"
        "Параметры:\n"
        "  --help     показать эту справку и выйти\n"
        "  --version  показать версию и выйти\n"
        "  --         конец параметров: дальше ПУТЬ, даже если он начинается с «-»\n"
        "Первый из --help и --version отвечает сразу, что бы ни шло за ним. Неизвестный\n"
        "параметр или второй ПУТЬ перед ним: сообщение и код выхода 2, окно не\n"
        "открывается.\n"
        "\n"
        "Клавиши:\n";
    text += kHelpKeyLines;
    // The two spaces that end this literal indent the folder appended next, in line with the paths
    // below it.
    text += "\nФайлы:\n  ";
    text += hiveFolder;
    // The ${...} forms are printed as they stand; nothing here expands them.
    text +=
        "\n"
        "      общие настройки машины; их папки принадлежат root\n"
        "  ${XDG_CONFIG_HOME:-$HOME/.config}/tablitsa/\n"
        "      свои настройки пользователя, который не может писать в общие\n"
        "  ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/\n"
        "      журналы восстановления несохранённых изменений\n"
        "  ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/copies/\n"
        "      копии прежнего содержимого файлов при сохранении на месте\n"
        "\n"
        "Окружение:\n"
        "  TABLITSA_HIVE    другая папка настроек вместо общей (для тестов)\n"
        "  XDG_CONFIG_HOME  папка своих настроек (по умолчанию $HOME/.config)\n"
        "  XDG_STATE_HOME   папка журналов и копий (по умолчанию $HOME/.local/state)\n"
        "  HOME             домашняя папка пользователя\n";
    return text;
}

std::string VersionText(std::string_view version) {
    return "tablitsa " + std::string(version) + "\n";
}

std::string AbsolutePath(std::string_view path, std::string_view currentFolder) {
    // No name names no file, wherever the program runs.
    if (path.empty()) {
        return {};
    }
    // From "/home/u", the path "./a//b.txt" becomes "/home/u/./a//b.txt", and the loop below
    // rebuilds it as "/home/u/a/b.txt".
    const bool relative = path.front() != kSeparator;
    const std::string whole =
        relative ? std::string(currentFolder) + kSeparator + std::string(path) : std::string(path);
    std::string result;
    std::size_t start = 0;
    // `start` may equal the size, when the text ends in a separator: that last step is empty and
    // adds nothing. The next `start` is past the size and ends the loop.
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
    // The loop drops closing separators, so they are put back here: "." from "/home/u" gives
    // "/home/u/". For "/" no step was kept, and the result would otherwise be empty.
    if (result.empty() || folder) {
        result += kSeparator;
    }
    return result;
}

}  // namespace tablitsa
