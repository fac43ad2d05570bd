/*
 * Turns main's arguments into one of three outcomes before the shell exists: print the version,
 * print the help, or go on starting. Parsing and building the texts have no side effects;
 * handle_command_line does the console output, and the version option alone looks for the edition
 * manifest. An empty optional tells main to go on, a value is the exit status to end with.
 */
#include "startup/command_line.h"

#include <vector>

#include "backend/quoted_path.h"
#include "platform/util/json_document.h"
#include "startup/shell_config.h"

namespace zaltor {
namespace {

constexpr std::string_view kProduct = "Zaltor";

// The edition installed beside the executable, read without the start-up's console lines:
// --version prints one line only.
EditionManifest installed_edition(const platform::Platform& platform) {
    const auto exe = platform.executable_path();
    // An unknown executable path, an unreadable manifest and one that does not parse all end in
    // the fallback edition, so --version still has an edition to name.
    if (!exe || !exe->has_parent_path()) return fallback_edition();
    auto text = read_text_file(platform.files, exe->parent_path() / "edition_manifest.json");
    if (!text) return fallback_edition();
    auto parsed = parse_edition_manifest(text.value());
    return parsed ? parsed.value() : fallback_edition();
}

}  // namespace

CommandLineRequest parse_command_line(std::span<const std::string_view> args) {
    // An option counts only when it stands alone: "--version" prints the version, but "--version
    // x" falls through to run_shell with both words in `ignored`.
    if (args.size() == 1) {
        if (args[0] == "--version" || args[0] == "-V")
            return {CommandLineAction::print_version, {}};
        if (args[0] == "--help" || args[0] == "-h") return {CommandLineAction::print_help, {}};
    }
    // Copied into owned strings, because `args` holds only views of text that belongs to the
    // caller.
    return {CommandLineAction::run_shell, std::vector<std::string>(args.begin(), args.end())};
}

std::string version_text(const EditionManifest& edition, std::string_view version) {
    return std::string(kProduct) + " " + std::string(version) + " — edition " +
           edition.display_name + " (" + edition.id + ")";
}

std::string help_text(std::string_view program) {
    const std::string p(program);
    return "Usage: " + p +
           " [option]\n"
           "The Zaltor desktop shell: starts the analysis backend installed beside it and shows\n"
           "its interface. It is normally started with no argument, from the applications menu.\n"
           "An option is read only as the sole argument; any other argument is ignored.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the product name, edition and version and exit";
}

std::string ignored_arguments_text(const std::vector<std::string>& ignored) {
    std::string line = "[Startup] Arguments ignorés :";
    for (const std::string& arg : ignored) line += " " + quoted_text(arg);
    return line;
}

std::optional<int> handle_command_line(const platform::Platform& platform, int argc,
                                       const char* const* argv) {
    std::vector<std::string_view> args;
    // Starts at 1 to skip the program name. With argc 0 the list stays empty and the name below
    // falls back to kProduct, since argv[0] is then null and cannot make a string_view.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const std::string_view program = argc > 0 ? std::string_view(argv[0]) : kProduct;
    const CommandLineRequest request = parse_command_line(args);
    switch (request.action) {
        case CommandLineAction::run_shell:
            if (!request.ignored.empty()) {
                platform.console.err(ignored_arguments_text(request.ignored));
            }
            return std::nullopt;
        case CommandLineAction::print_version:
            platform.console.out(version_text(installed_edition(platform), shell_identity.version));
            return 0;
        case CommandLineAction::print_help:
            platform.console.out(help_text(program));
            return 0;
    }
    return std::nullopt;
}

}  // namespace zaltor
