/*
 * Checks how the names that menu scripts expect from the page are found, and how they are written
 * out as JSON and as a TypeScript interface. The first test reads single scripts, the second runs
 * the real dispatch rows through menu_contract and contract_json, and the third feeds hand-made
 * names to contract_typescript. Names are turned into short texts where whole lists are compared,
 * so a mismatch prints something readable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "menu/menu_contract.h"
#include "menu/menu_dispatch_table.h"

namespace {

using zaltor::menu::ContractName;
using zaltor::menu::names_in_script;

std::string describe(const ContractName& n) {
    std::string text = (n.object.empty() ? "" : n.object + ".") + n.member;
    if (!n.called) return text + " (read)";
    text += "(" + std::to_string(n.argument_count) + (n.string_arguments ? " strings" : "") + ")";
    if (n.returns_promise) text += " promise";
    return text;
}

std::vector<std::string> described(const std::vector<ContractName>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(describe(n));
    return out;
}

TEST(MenuContract, FindsTheFrontEndNamesOfAScript) {
    struct Case {
        std::string script;
        std::vector<std::string> names;
    };
    // The expected lists are sorted by object and then member, with bare names first as their
    // object is empty. A name both tested and called appears once, as a call. In the last case the
    // nested call counts as one of three arguments, and only the outer name is listed.
    const std::vector<Case> cases = {
        {"if (window.menuHandlers) window.menuHandlers.open()", {"menuHandlers.open(0)"}},
        {"if (window.userMenuHandlers?.logout) window.userMenuHandlers.logout();",
         {"userMenuHandlers.logout(0)"}},
        {"if (window.projectMenu && window.projectMenu.hasProject) "
         "window.projectMenu.closeProject().then(() => window.projectMenu.init()); "
         "else if (window.menuHandlers) window.menuHandlers.closeProject();",
         {"menuHandlers.closeProject(0)", "projectMenu.closeProject(0) promise",
          "projectMenu.hasProject (read)", "projectMenu.init(0)"}},
        // A bare call is a global of the page; its string arguments are kept as such.
        {"if (window.projectMenu && window.projectMenu.hasProject) "
         "window.projectMenu.exportProject(); else showNotification('Aucun projet actif', "
         "'warning');",
         {"showNotification(2 strings)", "projectMenu.exportProject(0)",
          "projectMenu.hasProject (read)"}},
        // Tested with typeof, then called: one function.
        {"if (typeof window.showPreferencesModal === 'function') { "
         "window.showPreferencesModal(); } else { console.error('showPreferencesModal not "
         "found'); }",
         {"showPreferencesModal(0)"}},
        // Browser objects and names inside strings are not the front end's.
        {"window.location.href = '/advanced_analysis'", {}},
        {"console.log('window.fake.call()')", {}},
        {"f(a, g(b, c), 'x')", {"f(3)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(described(names_in_script(c.script)), c.names) << c.script;
    }
}

TEST(MenuContract, CoversEveryObjectMethodOfTheDispatchTable) {
    const auto names = zaltor::menu::menu_contract(zaltor::menu::dispatch_rows());
    // Not const, because indexing a const json with a missing key is undefined; here a missing key
    // yields null and the comparison fails with the row's id.
    auto contract = nlohmann::json::parse(zaltor::menu::contract_json(names));
    for (const auto& row : zaltor::menu::dispatch_rows()) {
        using Form = zaltor::menu::MenuAction::Form;
        std::string object, member;
        const std::string text(row.action.text);
        if (row.action.form == Form::handler) {
            // Splits at the first dot: `menuHandlers.open` becomes object `menuHandlers` and
            // member `open`.
            object = text.substr(0, text.find('.'));
            member = text.substr(text.find('.') + 1);
        } else if (row.action.form == Form::user_handler) {
            object = "userMenuHandlers";
            member = text;
        } else {
            // Other forms hold no single object and method to look up; some names from the full
            // scripts are checked after the loop.
            continue;
        }
        EXPECT_EQ(contract[object][member], "method") << row.id;
    }
    // Names that only the scripts written out in full use.
    EXPECT_EQ(contract["showNotification"], "function");
    EXPECT_EQ(contract["showAutoNormalizationSettings"], "function");
    EXPECT_EQ(contract["projectMenu"]["hasProject"], "property");
    EXPECT_EQ(contract["projectMenu"]["showNewProjectModal"], "method");
    EXPECT_FALSE(contract.contains("location"));
    // An object's entry must hold its members, not the single word that a bare function gets.
    EXPECT_FALSE(contract.contains("projectMenu") && contract["projectMenu"].is_string());
}

TEST(MenuContract, TypeScriptGroupsMembersByObject) {
    const std::vector<ContractName> names = {
        {"", "showNotification", true, 2, true, false},
        {"menuHandlers", "open", true, 0, false, false},
        {"projectMenu", "closeProject", true, 0, false, true},
        {"projectMenu", "hasProject", false, 0, false, false},
    };
    const std::string ts = zaltor::menu::contract_typescript(names);
    // Drops whatever precedes the interface. The comparison then runs to the end of the text, so
    // nothing may follow the closing brace. If the interface is absent, substr throws and the test
    // fails.
    const std::string body = ts.substr(ts.find("export interface MenuContract {"));
    EXPECT_EQ(body,
              "export interface MenuContract {\n"
              "  showNotification(arg1: string, arg2: string): unknown;\n"
              "  menuHandlers: {\n"
              "    open(): unknown;\n"
              "  };\n"
              "  projectMenu: {\n"
              "    closeProject(): PromiseLike<unknown>;\n"
              "    hasProject: boolean;\n"
              "  };\n"
              "}\n");
}

}  // namespace
