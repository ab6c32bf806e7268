// IsValidUtf8 against a plain decoder that follows the table of well-formed
// byte sequences one sequence at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "table/format/TableFormat.h"

using tablitsa::IsValidUtf8;

namespace {

// Both ends are inclusive, so each range in the decoder can be written as its first and last
// allowed byte.
bool InRange(unsigned char b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

// The lead byte fixes the sequence's length and narrows the range of its second byte; any third or
// fourth byte may be anything from 0x80 to 0xBF. Empty text is valid, since the loop never runs.
// For example, E0 9F 80 is refused because after E0 the second byte must be at least 0xA0.
bool ReferenceValid(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // char may be signed, and then a byte such as 0xC3 would read as a negative number and miss
    // every range below.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned char b = at(i);
        std::size_t length = 0;
        unsigned lo = 0x80;  // the second byte's range
        unsigned hi = 0xBF;
        if (b <= 0x7F) {
            length = 1;
        } else if (InRange(b, 0xC2, 0xDF)) {
            // C0 and C1 are left out and end in the refusal below: they could only spell codes
            // under 0x80, which take one byte.
            length = 2;
        } else if (b == 0xE0) {
            length = 3;
            // A smaller second byte would spell a code below 0x800: E0 9F BF would be 0x7FF, which
            // fits in two bytes.
            lo = 0xA0;
        } else if (InRange(b, 0xE1, 0xEC) || InRange(b, 0xEE, 0xEF)) {
            length = 3;
        } else if (b == 0xED) {
            length = 3;
            // ED 9F BF is U+D7FF; from ED A0 80 on, the codes would be surrogates, which UTF-8
            // does not encode.
            hi = 0x9F;
        } else if (b == 0xF0) {
            length = 4;
            // F0 8F BF BF would be 0xFFFF, which fits in three bytes.
            lo = 0x90;
        } else if (InRange(b, 0xF1, 0xF3)) {
            length = 4;
        } else if (b == 0xF4) {
            length = 4;
            // F4 8F BF BF is U+10FFFF, the last code there is.
            hi = 0x8F;
        } else {
            // What ends here is a continuation byte with no lead (80 to BF), C0, C1, or F5 to FF.
            return false;
        }
        // This must come before the reads below, which would otherwise run past the end. As i < n,
        // the subtraction cannot wrap.
        if (n - i < length) {
            return false;
        }
        if (length > 1 && !InRange(at(i + 1), lo, hi)) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!InRange(at(i + k), 0x80, 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Nothing here refuses surrogates or codes above 0x10FFFF, so callers must pass real characters.
// For 0x41F the upper bits are 0x10 and the lower six 0x1F, which gives D0 9F.
std::string Encode(std::uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

TEST(Utf8Validity, EveryTextOfOneAndTwoBytes) {
    for (unsigned a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(IsValidUtf8(one), ReferenceValid(one)) << testing::PrintToString(one);
        for (unsigned b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(IsValidUtf8(two), ReferenceValid(two)) << testing::PrintToString(two);
        }
    }
}

// Every lead byte above 0x7F with every pair of bytes around the edges of the
// continuation ranges, alone, after seven ASCII bytes (the sequence crosses a
// word) and before a run of ASCII (a cut sequence meets a whole ASCII word).
TEST(Utf8Validity, LeadBytesWithBytesAtTheEdges) {
    // Both sides of each limit in the decoder are here: 7F and 80, 8F and 90, 9F and A0, BF and
    // C0.
    const unsigned edges[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F,
                              0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF4, 0xFF};
    int valid = 0;
    // A failed ASSERT_EQ leaves only this lambda, so the loops below go on to the next sequence.
    auto check = [&](const std::string& seq) {
        for (const std::string& text : {seq, "1234567" + seq, seq + "abcdefghijklmnop"}) {
            const bool expected = ReferenceValid(text);
            valid += expected ? 1 : 0;
            ASSERT_EQ(IsValidUtf8(text), expected) << testing::PrintToString(text);
        }
    };
    // Each lead gives 1 + 15 + 225 + 3375 = 3616 sequences, and each of those is checked as three
    // texts.
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        std::string seq(1, static_cast<char>(lead));
        check(seq);
        for (const unsigned b : edges) {
            // Drops what the inner loops appended for the previous edge, so that the new byte
            // lands right after the lead.
            seq.resize(1);
            seq += static_cast<char>(b);
            check(seq);
            for (const unsigned c : edges) {
                seq.resize(2);
                seq += static_cast<char>(c);
                check(seq);
                for (const unsigned d : edges) {
                    seq.resize(3);
                    seq += static_cast<char>(d);
                    check(seq);
                }
            }
        }
    }
    EXPECT_GT(valid, 1000);  // the cases are not all refusals
}

// Random mixes of ASCII runs, well-formed characters of every length and
// stray bytes, so that sequences fall across and at the ends of words.
TEST(Utf8Validity, RandomTextsAgreeWithTheReference) {
    // The seed is fixed so that a failing text comes up again on the next run.
    std::mt19937 rng(20261216);
    // Codes on both sides of each change of length (7F and 80, 7FF and 800, FFFF and 10000) and of
    // the surrogate gap.
    const std::uint32_t codes[] = {0x7F,   0x80,   0x41F,  0x7FF,   0x800,   0xD7FF,
                                   0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    const unsigned char strays[] = {0x80, 0xBF, 0xC0, 0xC1, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    int valid = 0;
    int invalid = 0;
    for (int round = 0; round < 200'000; ++round) {
        std::string text;
        const int parts = static_cast<int>(rng() % 12);
        // Texts without stray bytes keep the valid share high; with strays allowed everywhere, few
        // long texts would pass.
        const bool clean = rng() % 2 == 0;
        for (int k = 0; k < parts; ++k) {
            switch (rng() % 4) {
                case 0:
                    // A run of 0 to 19 letters shifts where the next character falls within a
                    // word.
                    text.append(rng() % 20, static_cast<char>('a' + rng() % 26));
                    break;
                case 1:
                    text += Encode(codes[rng() % std::size(codes)]);
                    break;
                case 2:
                    text += Encode(0x410 + rng() % 64);  // Cyrillic, two bytes
                    break;
                default:
                    if (!clean) {
                        text += static_cast<char>(strays[rng() % std::size(strays)]);
                    } else if (rng() % 4 == 0 && !text.empty()) {
                        text.pop_back();  // may cut a character short
                    }
                    break;
            }
        }
        const bool expected = ReferenceValid(text);
        (expected ? valid : invalid) += 1;
        ASSERT_EQ(IsValidUtf8(text), expected) << testing::PrintToString(text);
    }
    // Both answers must be common, or agreement with the reference would prove little.
    EXPECT_GT(valid, 10'000);
    EXPECT_GT(invalid, 10'000);
}

}  // namespace
