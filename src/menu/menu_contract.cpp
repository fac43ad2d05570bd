/*
 * Finds the front-end names in the menu's scripts with a small forward scanner and prints them as
 * TypeScript or JSON. names_in_script reads one script and folds repeated uses of a name into a
 * table keyed by object and member; menu_contract does this for each dispatch row and folds the
 * results once more. Both finish with sorted_names, whose order puts the globals, with their empty
 * object name, before the members of objects. contract_typescript needs that order, because it
 * starts a new block whenever the object name changes.
 */
#include "menu/menu_contract.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace zaltor::menu {
namespace {

// Words of the language and objects of the browser: never names of the front end.
const std::set<std::string_view> kNotFrontEnd = {
    "if",      "else",     "typeof",   "function",   "return",  "const",     "let",
    "var",     "new",      "true",     "false",      "null",    "undefined", "this",
    "console", "location", "document", "setTimeout", "Promise", "window",
};

bool ident_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
bool ident_char(char c) {
    return ident_start(c) || std::isdigit(static_cast<unsigned char>(c));
}

struct Scanner {
    const std::string& s;
    std::size_t i = 0;

    void skip_spaces() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    // Expects `i` on the opening quote and leaves it after the closing one. A backslash takes the
    // next character with it, so the inner quote of 'it\'s' does not end the string.
    void skip_string() {
        const char quote = s[i++];
        while (i < s.size() && s[i] != quote) i += s[i] == '\\' ? 2 : 1;
        ++i;
    }
    std::string identifier() {
        const std::size_t start = i;
        while (i < s.size() && ident_char(s[i])) ++i;
        return s.substr(start, i - start);
    }
    // After a dotted name: "." or "?." followed by an identifier.
    bool member_access() {
        std::size_t j = i;
        // Moves onto the dot of `?.`, so that both spellings share the test below. In `a?.(x)` no
        // identifier follows the dot, and `i` stays where it was.
        if (s.compare(j, 2, "?.") == 0) ++j;
        if (j >= s.size() || s[j] != '.' || j + 1 >= s.size() || !ident_start(s[j + 1]))
            return false;
        i = j + 1;
        return true;
    }
    // At "(": reads the argument list up to its ")" and describes it.
    void arguments(ContractName& name) {
        ++i;
        int depth = 0;
        bool any = false;
        bool all_strings = true;
        bool in_argument = false;
        bool argument_is_string = false;
        auto end_argument = [&] {
            if (in_argument && !argument_is_string) all_strings = false;
            in_argument = false;
            argument_is_string = false;
        };
        while (i < s.size()) {
            const char c = s[i];
            if (c == '\'' || c == '"') {
                if (depth == 0 && !in_argument) argument_is_string = true;
                if (depth == 0) in_argument = any = true;
                skip_string();
                continue;
            }
            if (c == '(') ++depth;
            // Only the call's own `)` finds the depth at zero: in `f(g(1))` the inner one takes it
            // from 1 to 0, and the outer one ends the loop.
            if (c == ')' && depth-- == 0) break;
            if (c == ',' && depth == 0) {
                end_argument();
                ++name.argument_count;
            } else if (!std::isspace(static_cast<unsigned char>(c)) && depth == 0) {
                // Anything beside the literal clears the mark: `'a' + n` begins as a string, and
                // the plus sign ends that.
                if (!in_argument || argument_is_string) argument_is_string = false;
                in_argument = any = true;
            }
            ++i;
        }
        end_argument();
        ++i;
        // Only commas were counted so far: `f('a', 2)` has one and gives 2, while `f()` holds
        // nothing and stays at 0.
        if (any) ++name.argument_count;
        name.string_arguments = any && all_strings;
    }
};

using NameTable = std::map<std::pair<std::string, std::string>, ContractName>;

// A name first seen as a flag becomes a call once a call is found, and a later test never undoes
// that. For `window.a.b && window.a.b('x')` the test stores no arguments, then the call records
// one string argument.
void merge(NameTable& into, const ContractName& name) {
    auto [it, added] = into.try_emplace({name.object, name.member}, name);
    if (added) return;
    ContractName& known = it->second;
    if (name.called) {
        if (!known.called) known.string_arguments = name.string_arguments;
        known.called = true;
        known.argument_count = std::max(known.argument_count, name.argument_count);
        known.returns_promise = known.returns_promise || name.returns_promise;
    }
}

// The names in order; `window.x` tested alone, where x is also an object with members, is
// implied by those members and left out.
std::vector<ContractName> sorted_names(const NameTable& table) {
    std::vector<ContractName> names;
    names.reserve(table.size());
    for (const auto& [key, name] : table) names.push_back(name);
    // Globals sort first, so each is tested while the object members it is compared with still
    // stand in their places.
    std::erase_if(names, [&](const ContractName& n) {
        return n.object.empty() && !n.called &&
               std::any_of(names.begin(), names.end(),
                           [&](const ContractName& m) { return m.object == n.member; });
    });
    return names;
}

std::string ts_signature(const ContractName& name) {
    if (!name.called) return name.member + ": boolean;";
    std::string params;
    for (int k = 1; k <= name.argument_count; ++k) {
        if (k > 1) params += ", ";
        params += "arg" + std::to_string(k) + (name.string_arguments ? ": string" : ": unknown");
    }
    return name.member + "(" + params +
           "): " + (name.returns_promise ? "PromiseLike<unknown>" : "unknown") + ";";
}

}  // namespace

std::vector<ContractName> names_in_script(const std::string& script) {
    NameTable found;
    Scanner scan{script};
    while (scan.i < script.size()) {
        const char c = script[scan.i];
        if (c == '\'' || c == '"') {
            scan.skip_string();
            continue;
        }
        const bool after_dot = scan.i > 0 && script[scan.i - 1] == '.';
        // A name after a dot here belongs to the result of an expression, as `then` does in
        // `load().then(...)`, and is passed over. The test of the previous character keeps the
        // scan from starting in the middle of such a word.
        if (!ident_start(c) || after_dot || (scan.i > 0 && ident_char(script[scan.i - 1]))) {
            ++scan.i;
            continue;
        }
        std::vector<std::string> parts{scan.identifier()};
        while (scan.member_access()) parts.push_back(scan.identifier());
        const bool through_window = parts.front() == "window";
        if (through_window) parts.erase(parts.begin());
        // Tested before the look for `(`, so that `if (...)` is not taken for a call. A lone
        // `window` leaves no parts.
        if (parts.empty() || kNotFrontEnd.contains(parts.front())) continue;
        const std::size_t after_name = scan.i;
        scan.skip_spaces();
        const bool called = scan.i < script.size() && script[scan.i] == '(';
        // A bare name counts only when it is called (showNotification(...)).
        if (!through_window && !called) continue;

        ContractName name;
        if (parts.size() == 1) {
            name.member = parts[0];
        } else {
            name.object = parts[0];
            name.member = parts[1];
        }
        // Of a longer chain the first two names are kept, as a property: `window.a.b.c()` calls c,
        // not b.
        name.called = called && parts.size() <= 2;
        if (name.called) {
            // Passes over the whole argument list, so names inside it are not collected; those
            // inside a following `.then(...)` are.
            scan.arguments(name);
            scan.skip_spaces();
            name.returns_promise = script.compare(scan.i, 5, ".then") == 0;
        } else {
            scan.i = after_name;
        }
        merge(found, name);
    }
    return sorted_names(found);
}

std::vector<ContractName> menu_contract(std::span<const DispatchRow> rows) {
    NameTable all;
    for (const DispatchRow& row : rows) {
        for (const ContractName& name : names_in_script(action_script(row.action)))
            merge(all, name);
    }
    return sorted_names(all);
}

std::string contract_typescript(const std::vector<ContractName>& names) {
    std::string out =
        "// Generated at build time from the shell's menu dispatch table: every object and\n"
        "// function of the front end that a native menu item calls. A front end shown in the\n"
        "// main window defines all of them; a missing one makes its menu item do nothing.\n"
        "export interface MenuContract {\n";
    std::string open_object;
    for (const ContractName& name : names) {
        if (name.object != open_object) {
            if (!open_object.empty()) out += "  };\n";
            open_object = name.object;
            if (!open_object.empty()) out += "  " + open_object + ": {\n";
        }
        out += (name.object.empty() ? "  " : "    ") + ts_signature(name) + "\n";
    }
    // The loop closes a block only when the object name changes, so the last one is closed here.
    if (!open_object.empty()) out += "  };\n";
    out += "}\n";
    return out;
}

std::string contract_json(const std::vector<ContractName>& names) {
    // ordered_json keeps the order of insertion, so the output follows the order of `names`.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const ContractName& name : names) {
        const char* kind = name.called ? (name.object.empty() ? "function" : "method") : "property";
        if (name.object.empty())
            out[name.member] = kind;
        else
            out[name.object][name.member] = kind;
    }
    return out.dump(2) + "\n";
}

}  // namespace zaltor::menu
