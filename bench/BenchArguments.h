#pragma once

// The command line of a benchmark program: --help prints its usage, an option
// it does not take is refused, so that a mistyped option never becomes the
// name of a file the program writes.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablitsa::bench {

// The exit code of a refused command line.
inline constexpr int kUsageExit = 2;

struct OptionRule {
    std::string_view name;  // with its dashes: "--utf8"
    bool takesValue = false;
};

struct ArgumentRules {
    std::string_view usage;  // the whole usage text, without its last line end
    std::initializer_list<OptionRule> options;
    std::size_t minOperands = 0;
    std::size_t maxOperands = 0;
};

struct Arguments {
    struct Given {
        std::string name;
        std::string value;
    };
    std::vector<Given> options;  // in the order given
    std::vector<std::string> operands;

    // Operand `index` read as a number, `fallback` when it was not given;
    // never below `least`.
    [[nodiscard]] int Number(std::size_t index, int fallback,
                             int least = std::numeric_limits<int>::min()) const {
        return std::max(least,
                        index < operands.size() ? std::atoi(operands[index].c_str()) : fallback);
    }
    [[nodiscard]] bool Has(std::string_view name) const { return Value(name).has_value(); }
    // The value of the last `name` given, or nothing when it was not given.
    [[nodiscard]] std::optional<std::string> Value(std::string_view name) const {
        std::optional<std::string> found;
        for (const Given& given : options) {
            if (given.name == name) {
                found = given.value;
            }
        }
        return found;
    }
};

// Reads `argv` by `rules`. "--" ends the options; "-" alone is an operand.
// Returns nothing when the program is to end at once with `*exitCode`: 0
// after --help printed the usage on standard output, kUsageExit after a
// refusal went to standard error with the usage.
[[nodiscard]] inline std::optional<Arguments> ReadArguments(int argc, char** argv,
                                                            const ArgumentRules& rules,
                                                            int* exitCode) {
    const std::string_view program = argc > 0 ? argv[0] : "bench";
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%.*s: %s\n%.*s\n", static_cast<int>(program.size()), program.data(),
                     why.c_str(), static_cast<int>(rules.usage.size()), rules.usage.data());
        *exitCode = kUsageExit;
        return std::nullopt;
    };
    Arguments read;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            read.operands.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("%.*s\n", static_cast<int>(rules.usage.size()), rules.usage.data());
            *exitCode = 0;
            return std::nullopt;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& option : rules.options) {
            if (option.name == argument) {
                rule = &option;
            }
        }
        if (rule == nullptr) {
            return refuse("unknown option " + std::string(argument));
        }
        std::string value;
        if (rule->takesValue) {
            if (i + 1 >= argc) {
                return refuse("option " + std::string(argument) + " needs a value");
            }
            value = argv[++i];
        }
        read.options.push_back({std::string(argument), value});
    }
    if (read.operands.size() < rules.minOperands || read.operands.size() > rules.maxOperands) {
        return refuse("expected " + std::to_string(rules.minOperands) + " to " +
                      std::to_string(rules.maxOperands) + " operands, got " +
                      std::to_string(read.operands.size()));
    }
    return read;
}

}  // namespace tablitsa::bench
