/*
 * Holds delSymbols and countSymbols to tables of small cases and to a plain std::erase or
 * std::count over random text. The random tests run on fixed seeds, so a failing text comes back
 * on the next run. The remaining tests are about the returned pointer: it may be fed in as the
 * next input, and it must outlast calls made on another thread.
 */
#include "symbols/mervsym.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace {

// Makes the expected text without the library. It works on its own copy, so callers can reuse the
// source text for the next symbol.
std::string Removed(std::string text, char c) {
    std::erase(text, c);
    return text;
}

TEST(Mervsym, DelSymbolsRemovesEveryOccurrenceAndKeepsTheRest) {
    struct Case {
        std::string text, symbol, want;
    } cases[] = {
        {"", "(", ""},
        {"(", "(", ""},
        {"((((", "(", ""},
        {"Ann (30, Oslo)", "(", "Ann 30, Oslo)"},
        {"Ann 30, Oslo)", ")", "Ann 30, Oslo"},
        {"Ann 30, Oslo", ",", "Ann 30 Oslo"},
        {",a,,b,", ",", "ab"},
        {"no symbol here", ",", "no symbol here"},
        {"\xC0\xFF(\xE0\xA8)\x01\t", "(", "\xC0\xFF\xE0\xA8)\x01\t"},
        {"\xFF\xFEx\xFF", "\xFF", "\xFEx"},
        {"abc", "", "abc"},  // the terminating NUL is no symbol to remove
        {"a b  c ", " ", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.text + "\" without \"" + c.symbol + '"');
        // The call gets a copy, and c.text stays aside as the reference that shows whether the
        // input was written.
        const std::string input = c.text;
        const char* got = delSymbols(input.c_str(), c.symbol.c_str());
        // Building a std::string from a null pointer is undefined, so a null result is reported
        // here and the loop goes on with the next case.
        if (got == nullptr) {
            ADD_FAILURE() << "no result";
            continue;
        }
        EXPECT_EQ(std::string(got), c.want);
        EXPECT_EQ(input, c.text) << "input written";
        // Compares addresses, not texts: even when nothing is removed, as in "no symbol here", the
        // result must not be the input itself.
        EXPECT_NE(got, input.c_str());
    }
}

TEST(Mervsym, CountSymbolsCountsEveryOccurrence) {
    struct Case {
        std::string text, symbol;
        int32_t want;
    } cases[] = {
        {"", " ", 0},
        {"--", " ", 0},
        {"--Name Age City--", " ", 2},
        {"  ", " ", 2},
        {" a  b ", " ", 4},
        {"\t\x01\xA0", " ", 0},  // only 0x20 is a space
        {"\xFF\x20\xFF\xFF", "\xFF", 3},
        {"abc", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countSymbols(c.text.c_str(), c.symbol.c_str()), c.want) << '"' << c.text << '"';
    }
}

// Line-sized texts of every length around the sixteen-byte steps, dense with
// the symbol or without it, so each way through the copy and every tail
// length is taken.
TEST(Mervsym, ShortTextsOfEveryLengthAgreeWithAPlainLoop) {
    std::mt19937 rng(11);
    // The comma's share falls from every byte to 1 in 2, 1 in 4, 1 in 9 and none.
    const std::string alphabets[] = {",", "a,", "ab,c", "abcdefgh,", "abcdefghijklmnopqrstuvw"};
    for (const std::string& alphabet : alphabets) {
        for (std::size_t len = 0; len <= 80; ++len) {
            for (int round = 0; round < 8; ++round) {
                std::string text(len, ' ');
                for (auto& ch : text) {
                    ch = alphabet[rng() % alphabet.size()];
                }
                const char* got = delSymbols(text.c_str(), ",");
                ASSERT_NE(got, nullptr);
                // With the alphabet "," this result is empty, so the chained call below also meets
                // an empty input.
                ASSERT_EQ(std::string(got), Removed(text, ',')) << '"' << text << '"';
                // Chained as the reader chains it: the result goes back in.
                const char* again = delSymbols(got, "a");
                ASSERT_NE(again, nullptr);
                ASSERT_EQ(std::string(again), Removed(Removed(text, ','), 'a'))
                    << '"' << text << '"';
            }
        }
    }
}

TEST(Mervsym, LongTextsAgreeWithAPlainLoop) {
    std::mt19937 rng(7);
    const char alphabet[] = "ab (),\x7F\x80\xC0\xFF";
    for (std::size_t len : {std::size_t{1} << 20, std::size_t{3} << 20}) {
        std::string text(len, ' ');
        for (auto& ch : text) {
            // The minus one leaves out the terminating NUL. A NUL inside the text would end it
            // early for the library, while Removed and std::count would read on.
            ch = alphabet[rng() % (sizeof alphabet - 1)];
        }
        // 'z' is not in the alphabet, so for it the whole text must come back and the count must
        // be 0.
        for (char sym : {'(', ')', ',', ' ', '\xC0', 'z'}) {
            const char symbol[2] = {sym, '\0'};
            const char* got = delSymbols(text.c_str(), symbol);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), Removed(text, sym)) << "symbol " << int(sym);
            EXPECT_EQ(countSymbols(text.c_str(), symbol),
                      static_cast<int32_t>(std::count(text.begin(), text.end(), sym)))
                << "symbol " << int(sym);
        }
    }
}

TEST(Mervsym, AResultMayBePassedStraightBack) {
    // The reader chains the three removals; feeding a result back in must read
    // it whole even though the library writes a fresh result meanwhile.
    const std::string line = "k (1,5, (a))" + std::string(5000, ',') + "(tail)";
    // The three results shrink from 5015 to 5012 to 10 bytes, so a long result is read back while
    // a new one is written.
    const char* r1 = delSymbols(line.c_str(), "(");
    const char* r2 = delSymbols(r1, ")");
    const char* r3 = delSymbols(r2, ",");
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(std::string(r3), "k 15 atail");
    // And again with the same result twice in a row.
    const char* again = delSymbols(r3, "k");
    const char* twice = delSymbols(again, "a");
    EXPECT_EQ(std::string(twice), " 15 til");
}

TEST(Mervsym, AResultSurvivesCallsOnOtherThreads) {
    const std::string text = "x(y)z";
    const char* mine = delSymbols(text.c_str(), "(");
    std::thread other([] {
        for (int i = 0; i < 100; ++i) {
            // Each text is 10000 bytes or more and holds no ")", so it must come back whole.
            const std::string big(10000 + i, '(');
            EXPECT_EQ(std::string(delSymbols(big.c_str(), ")")), big);
        }
    });
    // Joining before the read puts all of the other thread's calls, and its end, between making
    // the result and checking it.
    other.join();
    EXPECT_EQ(std::string(mine), "xy)z");
}

}  // namespace
