// Writes the menu contract for front-end authors: the TypeScript interface of every front-end
// name the native menu's scripts use, and the same list as JSON for checking a front end.
//
//   zaltor_menu_contract <menu_contract.d.ts> <menu_contract.json>
#include <fstream>
#include <iostream>

#include "menu/menu_contract.h"

namespace {

bool write(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::cerr << "menu contract: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zaltor_menu_contract <menu_contract.d.ts> <menu_contract.json>\n";
        return 2;
    }
    const auto names = zaltor::menu::menu_contract(zaltor::menu::dispatch_rows());
    const bool ok = write(argv[1], zaltor::menu::contract_typescript(names)) &&
                    write(argv[2], zaltor::menu::contract_json(names));
    return ok ? 0 : 1;
}
