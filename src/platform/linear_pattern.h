// Regular-expression search in time linear in the text and with no recursion on the text, for
// rules applied to addresses that come from pages.
//
// The pattern (our own configuration, not outside input) is an ECMAScript-style expression
// limited to: literals, `.`, escapes (\w \W \d \D \s \S \t \n \r and escaped punctuation),
// bracket classes with ranges and negation, groups `( )` and `(?: )`, alternation `|`,
// the quantifiers `*`, `+`, `?`, `{m}`, `{m,}`, `{m,n}` (a trailing `?` is accepted: laziness
// does not change whether there is a match), and the anchors `^` and `$`. The text is matched
// byte by byte, so `.` takes each byte of a multi-byte character. Anything else (look-arounds,
// back-references, a malformed pattern) makes the pattern unusable.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zaltor {

class LinearPattern {
  public:
    // The compiled pattern, or nothing when it is malformed, uses an unsupported feature or is
    // too large.
    static std::optional<LinearPattern> compile(std::string_view pattern);

    // True when the pattern matches somewhere in `text` (anchor it with ^ to match from the
    // start).
    bool search(std::string_view text) const;

    struct Instruction {
        enum class Op : std::uint8_t { byte_set, split, jump, line_start, line_end, match };
        Op op;
        std::uint32_t first = 0;   // split and jump: the next instruction to try
        std::uint32_t second = 0;  // split: the other one
        std::uint32_t set = 0;     // byte_set: index into sets_
    };

  private:
    std::vector<Instruction> program_;
    std::vector<std::bitset<256>> sets_;

    friend class PatternCompiler;
};

}  // namespace zaltor
