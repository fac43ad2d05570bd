// The label catalogues of the native menu: one French, one English, with the same keys.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace zaltor {

using LabelCatalogue = std::map<std::string, std::string, std::less<>>;

// Exactly "en" (byte for byte) selects English; any other value, French.
const LabelCatalogue& menu_labels(const std::string& language);

// The text stored under `key`, or `key` itself when the catalogue has no such key.
std::string label_for(const LabelCatalogue& catalogue, const std::string& key);

}  // namespace zaltor
