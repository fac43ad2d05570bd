// The front-end names the native menu relies on: every object member and global function that
// the scripts of the dispatch table call or test, as a TypeScript interface for front-end
// authors and as a JSON list for checking a front end.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "menu/menu_dispatch_table.h"

namespace zaltor::menu {

struct ContractName {
    std::string object;  // empty for a global of the page (window.showNotification)
    std::string member;
    bool called = false;  // false: only read (a flag such as projectMenu.hasProject)
    int argument_count = 0;
    bool string_arguments = false;  // every argument given is a string literal
    bool returns_promise = false;   // the script chains .then on the result
};

// The names used by the scripts of `rows`, sorted by object then member, each once.
std::vector<ContractName> menu_contract(std::span<const DispatchRow> rows);

// The names found in one script.
std::vector<ContractName> names_in_script(const std::string& script);

// An exported TypeScript interface `MenuContract` with one member per object and function.
std::string contract_typescript(const std::vector<ContractName>& names);

// {"<object>": {"<member>": "method" | "property"}, "<global>": "function" | "property"}.
std::string contract_json(const std::vector<ContractName>& names);

}  // namespace zaltor::menu
