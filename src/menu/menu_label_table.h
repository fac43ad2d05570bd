// The menu's label texts as one table: each key with its French and English text.
#pragma once

#include <span>
#include <string_view>

namespace zaltor::menu {

struct LabelRow {
    std::string_view key;
    std::string_view french;
    std::string_view english;
};

// Every menu title and command item label, in menu order.
std::span<const LabelRow> label_rows();

}  // namespace zaltor::menu
