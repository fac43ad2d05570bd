/*
 * Turns a pattern once into a flat list of instructions, then runs that list over a text byte by
 * byte. Parser reads the pattern by recursive descent into a tree of Node, PatternCompiler walks
 * the tree and writes instructions and byte sets straight into the LinearPattern it was given, and
 * compile() closes the program with the match instruction. search() only reads that program and
 * keeps its working lists in local variables. A failure at any stage travels up as false and ends
 * as an empty result from compile(), so no half-built program gets out.
 */
#include "platform/linear_pattern.h"

#include <cctype>

namespace zaltor {
namespace {

using ByteSet = std::bitset<256>;
using Op = LinearPattern::Instruction::Op;

// Limits that keep a pattern's program small; our patterns are far below them.
constexpr std::size_t max_nesting = 64;
// Counted after repeats are written out as copies: "(a{1000}){20}" gives 20000 instructions and
// just fits, "(a{1000}){21}" is refused.
constexpr std::size_t max_program = 20000;
constexpr int max_count = 1000;

// One piece of the parsed pattern. It owns its parts and its byte set, so the tree does not depend
// on the pattern's text.
struct Node {
    enum class Kind { empty, bytes, line_start, line_end, sequence, choice, repeat };
    Node() = default;
    // Implicit so that `out = {Node::Kind::bytes}` works; that assignment also resets every other
    // field of the node.
    Node(Kind k) : kind(k) {}  // NOLINT: a node of that kind, empty
    Kind kind = Kind::empty;
    ByteSet bytes;
    std::vector<Node> parts;  // sequence and choice: their members; repeat: the one repeated
    int min = 0;
    int max = -1;  // repeat: -1 for no upper bound
};

// Both ends are included. The counter is wider than a byte, so the loop also ends when `to` is
// 255.
ByteSet range(unsigned char from, unsigned char to) {
    ByteSet s;
    for (unsigned c = from; c <= to; ++c) s.set(c);
    return s;
}

ByteSet word_bytes() {
    return range('a', 'z') | range('A', 'Z') | range('0', '9') | range('_', '_');
}
ByteSet digit_bytes() {
    return range('0', '9');
}
ByteSet space_bytes() {
    ByteSet s;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) s.set(static_cast<unsigned char>(c));
    return s;
}

// The lowest byte in the set, or -1 for an empty one. Where a set must stand for one single byte,
// the caller checks count() == 1 first.
int first_byte(const ByteSet& s) {
    for (int c = 0; c < 256; ++c) {
        if (s.test(static_cast<std::size_t>(c))) return c;
    }
    return -1;
}

// Reads the pattern into a tree. Every method returns false when the pattern is unusable.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Node> parse() {
        Node root;
        // choice() stops at a ')' it did not open, so text left over, as in "a)", means a
        // malformed pattern.
        if (!choice(root, 0) || pos_ != text_.size()) return std::nullopt;
        return root;
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    // Reads alternatives up to a ')' or the end, and leaves the ')' for atom() to check. Only
    // groups raise `depth`, and an item takes at most one quantifier, so this limit also bounds
    // how deep the tree is and how far emit() recurses.
    bool choice(Node& out, std::size_t depth) {
        if (depth > max_nesting) return false;
        Node alternatives{Node::Kind::choice};
        for (;;) {
            Node seq{Node::Kind::sequence};
            // An empty alternative is accepted: "a|" gives a second sequence without parts, which
            // matches the empty text.
            if (!sequence(seq, depth)) return false;
            alternatives.parts.push_back(std::move(seq));
            if (at_end() || peek() != '|') break;
            ++pos_;
        }
        // A lone alternative is handed up as its plain sequence, so a choice node has at least two
        // parts.
        out = alternatives.parts.size() == 1 ? std::move(alternatives.parts[0])
                                             : std::move(alternatives);
        return true;
    }

    bool sequence(Node& seq, std::size_t depth) {
        while (!at_end() && peek() != '|' && peek() != ')') {
            Node item;
            if (!atom(item, depth) || !quantifiers(item)) return false;
            seq.parts.push_back(std::move(item));
        }
        return true;
    }

    // Reads one item without its quantifier. The caller has checked that a character is left.
    bool atom(Node& out, std::size_t depth) {
        const char c = text_[pos_++];
        switch (c) {
            case '(': {
                // After a final '(' pos_ equals the text's length, where substr still gives an
                // empty view; the missing ')' is then found below.
                if (text_.substr(pos_, 2) == "?:") {
                    pos_ += 2;
                } else if (!at_end() && peek() == '?') {
                    return false;  // look-arounds and named groups
                }
                if (!choice(out, depth + 1) || at_end() || peek() != ')') return false;
                ++pos_;
                return true;
            }
            case '[':
                out = {Node::Kind::bytes};
                return bracket(out.bytes);
            case '.':
                out = {Node::Kind::bytes};
                out.bytes.set();
                out.bytes.reset('\n');
                out.bytes.reset('\r');
                return true;
            case '^':
                out = {Node::Kind::line_start};
                return true;
            case '$':
                out = {Node::Kind::line_end};
                return true;
            case '\\':
                out = {Node::Kind::bytes};
                return escape(out.bytes);
            case '*':
            case '+':
            case '?':
            case '{':
            case '}':
            case ']':
            case ')':
                return false;
            default:
                out = {Node::Kind::bytes};
                out.bytes.set(static_cast<unsigned char>(c));
                return true;
        }
    }

    // After a backslash: a class escape, a control escape or an escaped punctuation mark.
    bool escape(ByteSet& out) {
        if (at_end()) return false;
        const char c = text_[pos_++];
        switch (c) {
            case 'w':
                out |= word_bytes();
                return true;
            case 'W':
                // The complement covers all 256 values, so each byte of a multi-byte character
                // counts as \W, and likewise as \D and \S.
                out |= ~word_bytes();
                return true;
            case 'd':
                out |= digit_bytes();
                return true;
            case 'D':
                out |= ~digit_bytes();
                return true;
            case 's':
                out |= space_bytes();
                return true;
            case 'S':
                out |= ~space_bytes();
                return true;
            case 't':
                out.set('\t');
                return true;
            case 'n':
                out.set('\n');
                return true;
            case 'r':
                out.set('\r');
                return true;
            case 'f':
                out.set('\f');
                return true;
            case 'v':
                out.set('\v');
                return true;
            default:
                // Only punctuation may be escaped: letters and digits have meanings we do not take.
                if (static_cast<unsigned char>(c) < 0x80 &&
                    std::ispunct(static_cast<unsigned char>(c))) {
                    out.set(static_cast<unsigned char>(c));
                    return true;
                }
                return false;
        }
    }

    // Reads a class from just after its '['. A ']' closes it even in first place, so a literal one
    // has to be escaped.
    bool bracket(ByteSet& out) {
        bool negate = false;
        if (!at_end() && peek() == '^') {
            negate = true;
            ++pos_;
        }
        ByteSet set;  // "[]" is empty: it matches nothing
        while (!at_end() && peek() != ']') {
            ByteSet item;
            int low = -1;  // a single byte, which may start a range
            if (peek() == '\\') {
                ++pos_;
                if (!escape(item)) return false;
                // An escape for one byte can start a range, as in "[\t-\r]" (bytes 9 to 13). A
                // class such as \d leaves `low` at -1, so a '-' after it is read as a literal.
                if (item.count() == 1) low = static_cast<int>(first_byte(item));
            } else {
                low = static_cast<unsigned char>(text_[pos_++]);
                item.set(static_cast<std::size_t>(low));
            }
            // The '-' makes a range only with something other than ']' behind it: in "[a-]" it is
            // a literal. The size test comes first because it covers both reads that follow.
            if (low >= 0 && text_.size() > pos_ + 1 && peek() == '-' && text_[pos_ + 1] != ']') {
                ++pos_;
                int high = -1;
                if (peek() == '\\') {
                    ++pos_;
                    ByteSet h;
                    if (!escape(h) || h.count() != 1) return false;
                    high = static_cast<int>(first_byte(h));
                } else {
                    high = static_cast<unsigned char>(text_[pos_++]);
                }
                if (high < low) return false;
                item = range(static_cast<unsigned char>(low), static_cast<unsigned char>(high));
            }
            set |= item;
        }
        if (at_end()) return false;
        ++pos_;  // ']'
        // "[^]" negates the empty set and so matches every byte, newlines included.
        out = negate ? ~set : set;
        return true;
    }

    bool number(int& out) {
        const std::size_t start = pos_;
        out = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            out = out * 10 + (peek() - '0');
            // Checked at each digit, so a long run of digits is refused before `out` can overflow.
            if (out > max_count) return false;
            ++pos_;
        }
        return pos_ > start;
    }

    // Wraps `item` in a repeat node when a quantifier follows and leaves it alone otherwise.
    bool quantifiers(Node& item) {
        while (!at_end()) {
            int min = 0;
            int max = -1;
            const char c = peek();
            if (c == '*') {
                ++pos_;
            } else if (c == '+') {
                ++pos_;
                min = 1;
            } else if (c == '?') {
                ++pos_;
                max = 1;
            } else if (c == '{') {
                ++pos_;
                if (!number(min)) return false;
                // "{3}" keeps max equal to min, "{3,}" sets it back to -1, and "{3,5}" reads 5.
                // "{,5}" has already failed, since number() needs at least one digit.
                max = min;
                if (!at_end() && peek() == ',') {
                    ++pos_;
                    max = -1;
                    if (!at_end() && peek() != '}' && !number(max)) return false;
                }
                if (at_end() || peek() != '}' || (max >= 0 && max < min)) return false;
                ++pos_;
            } else {
                return true;
            }
            // Only a bare anchor is refused here: the group in "(?:^)*" arrives as a sequence node
            // and passes.
            if (item.kind == Node::Kind::line_start || item.kind == Node::Kind::line_end) {
                return false;
            }
            if (!at_end() && peek() == '?') ++pos_;  // lazy: same set of matches
            // A quantifier right after another one ("a**") is a syntax error.
            if (!at_end() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')) {
                return false;
            }
            Node repeated{Node::Kind::repeat};
            repeated.min = min;
            repeated.max = max;
            repeated.parts.push_back(std::move(item));
            item = std::move(repeated);
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Turns the tree into a program for the breadth-first matcher.
class PatternCompiler {
  public:
    explicit PatternCompiler(LinearPattern& out) : out_(out) {}

    bool emit(const Node& node) {
        // Tested at every node, so nested counts stop soon after the limit instead of writing out
        // all their copies.
        if (out_.program_.size() > max_program) return false;
        switch (node.kind) {
            case Node::Kind::empty:
                return true;
            case Node::Kind::bytes:
                // Each copy of a repeated body stores its own set; equal sets are not shared.
                out_.sets_.push_back(node.bytes);
                add({Op::byte_set, 0, 0, static_cast<std::uint32_t>(out_.sets_.size() - 1)});
                return true;
            case Node::Kind::line_start:
                add({Op::line_start});
                return true;
            case Node::Kind::line_end:
                add({Op::line_end});
                return true;
            case Node::Kind::sequence:
                for (const Node& part : node.parts) {
                    if (!emit(part)) return false;
                }
                return true;
            case Node::Kind::choice:
                return emit_choice(node.parts);
            case Node::Kind::repeat:
                return emit_repeat(node.parts[0], node.min, node.max);
        }
        return false;
    }

  private:
    std::uint32_t here() const { return static_cast<std::uint32_t>(out_.program_.size()); }
    std::uint32_t add(LinearPattern::Instruction i) {
        out_.program_.push_back(i);
        return here() - 1;
    }
    // Look an instruction up again by index after each add() or emit(): the program may move in
    // memory as it grows, which would leave a kept reference dangling.
    LinearPattern::Instruction& at(std::uint32_t pc) { return out_.program_[pc]; }

    // Each alternative but the last: a split to it or on to the next one, and a jump past the
    // rest at its end.
    bool emit_choice(const std::vector<Node>& parts) {
        // "a|b" becomes 0: split to 1 or 3, 1: a, 2: jump to 4, 3: b. The jumps wait here because
        // their target is known only once the last alternative is written.
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::uint32_t split = add({Op::split});
            at(split).first = here();
            if (!emit(parts[i])) return false;
            jumps.push_back(add({Op::jump}));
            at(split).second = here();
        }
        if (!emit(parts.back())) return false;
        for (std::uint32_t jump : jumps) at(jump).first = here();
        return true;
    }

    // Writes the body `min` times, then the optional part. "a{2,4}" becomes 0: a, 1: a, 2: split
    // to 3 or 6, 3: a, 4: split to 5 or 6, 5: a. "a{0}" writes nothing and matches the empty text.
    bool emit_repeat(const Node& body, int min, int max) {
        for (int i = 0; i < min; ++i) {
            if (!emit(body)) return false;
        }
        if (max < 0) {
            const std::uint32_t split = add({Op::split});
            at(split).first = here();
            if (!emit(body)) return false;
            // Back to the split, which decides again after each round: "a*" is 0: split to 1 or 3,
            // 1: a, 2: jump to 0.
            add({Op::jump, split});
            at(split).second = here();
            return true;
        }
        std::vector<std::uint32_t> splits;
        for (int i = min; i < max; ++i) {
            const std::uint32_t split = add({Op::split});
            at(split).first = here();
            splits.push_back(split);
            if (!emit(body)) return false;
        }
        // Leaving out one optional copy leaves out all later ones too, so every split exits to the
        // same place.
        for (std::uint32_t split : splits) at(split).second = here();
        return true;
    }

    LinearPattern& out_;
};

std::optional<LinearPattern> LinearPattern::compile(std::string_view pattern) {
    std::optional<Node> tree = Parser(pattern).parse();
    if (!tree) return std::nullopt;
    LinearPattern compiled;
    PatternCompiler compiler(compiled);
    // emit() tests the size only on entry, so what it added last is measured here.
    if (!compiler.emit(*tree) || compiled.program_.size() > max_program) return std::nullopt;
    // Has to come last: jumps and splits at the end of the pattern already point to this index,
    // and the final byte set moves on to it.
    compiled.program_.push_back({Op::match});
    return compiled;
}

// Runs every thread of the program in step over the text (one pass, no backtracking): the
// cost is at most the text's length times the program's, and nothing recurses.
bool LinearPattern::search(std::string_view text) const {
    const std::size_t size = program_.size();
    std::vector<std::uint32_t> current;
    std::vector<std::uint32_t> next;
    std::vector<std::size_t> seen(size, 0);  // generation in which an instruction was added
    std::vector<std::uint32_t> stack;
    // Starts above the zeros in `seen`, so that no instruction counts as added yet.
    std::size_t generation = 1;

    // Adds `start` and every instruction reachable from it without reading a byte. True when
    // the match instruction is reached.
    const auto add = [&](std::vector<std::uint32_t>& list, std::uint32_t start, std::size_t pos) {
        stack.push_back(start);
        while (!stack.empty()) {
            const std::uint32_t pc = stack.back();
            stack.pop_back();
            // Keeps an instruction from being listed twice for one position, and ends the endless
            // loop that a repeat with an empty round, such as "(a*)*", would otherwise make.
            if (seen[pc] == generation) continue;
            seen[pc] = generation;
            const Instruction& in = program_[pc];
            switch (in.op) {
                case Instruction::Op::match:
                    stack.clear();
                    return true;
                case Instruction::Op::jump:
                    stack.push_back(in.first);
                    break;
                case Instruction::Op::split:
                    stack.push_back(in.second);
                    stack.push_back(in.first);
                    break;
                case Instruction::Op::line_start:
                    // The anchors hold only at the two ends of the whole text; a newline inside it
                    // does not count. A thread that fails its anchor is simply dropped.
                    if (pos == 0) stack.push_back(pc + 1);
                    break;
                case Instruction::Op::line_end:
                    if (pos == text.size()) stack.push_back(pc + 1);
                    break;
                case Instruction::Op::byte_set:
                    list.push_back(pc);
                    break;
            }
        }
        return false;
    };

    // "ab" is 0: a, 1: b, 2: match. On "cab", 'c' drops thread 0; at position 1 'a' moves it to 1;
    // at position 2 a fresh thread 0 joins, and 'b' takes thread 1 to match.
    for (std::size_t pos = 0;; ++pos) {
        // A match may start at every position.
        if (add(current, 0, pos)) return true;
        // Tested after the add above, so an empty text still gets one try: "a*" and "^$" match it.
        if (pos == text.size()) return false;
        const auto byte = static_cast<unsigned char>(text[pos]);
        // Raised before threads for pos + 1 are added and kept when the loop comes round to that
        // position, so the fresh start at instruction 0 shares their marks and adds no duplicates.
        ++generation;
        for (std::uint32_t pc : current) {
            // The lists hold only byte_set instructions, so `set` is a real index here. The
            // position passed is the one after this byte, which lets '$' succeed right after the
            // last byte.
            if (sets_[program_[pc].set].test(byte) && add(next, pc + 1, pos + 1)) return true;
        }
        // After the swap `next` holds the threads already run, so it is emptied before the next
        // byte; both lists keep their memory.
        current.swap(next);
        next.clear();
    }
}

}  // namespace zaltor
