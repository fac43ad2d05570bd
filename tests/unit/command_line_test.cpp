#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "startup/command_line.h"

namespace {

using zaltor::CommandLineAction;

TEST(CommandLine, ReadsTheOptions) {
    struct Case {
        std::vector<std::string_view> args;
        CommandLineAction action;
        std::string bad_option;
    };
    const std::vector<Case> cases = {
        {{}, CommandLineAction::run_shell, ""},
        {{"--version"}, CommandLineAction::print_version, ""},
        {{"-V"}, CommandLineAction::print_version, ""},
        {{"--help"}, CommandLineAction::print_help, ""},
        {{"-h"}, CommandLineAction::print_help, ""},
        {{"--verbose"}, CommandLineAction::usage_error, "--verbose"},
        {{"--Version"}, CommandLineAction::usage_error, "--Version"},
        {{"file.zpx"}, CommandLineAction::usage_error, "file.zpx"},
        {{""}, CommandLineAction::usage_error, ""},
        // An option stands alone: anything after it is refused.
        {{"--version", "--help"}, CommandLineAction::usage_error, "--help"},
        {{"--help", "extra"}, CommandLineAction::usage_error, "extra"},
    };
    for (const auto& c : cases) {
        const auto request = zaltor::parse_command_line(c.args);
        EXPECT_EQ(request.action, c.action) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(request.bad_option, c.bad_option);
    }
}

TEST(CommandLine, TextsNameTheProductEditionAndOptions) {
    zaltor::EditionManifest cavrel = zaltor::fallback_edition();
    cavrel.id = "cavrel";
    cavrel.display_name = "Cavrel";
    EXPECT_EQ(zaltor::version_text(cavrel, "1.2.0"), "Zaltor 1.2.0 — edition Cavrel (cavrel)");

    const std::string help = zaltor::help_text("zaltor_essential");
    EXPECT_EQ(help.rfind("Usage: zaltor_essential [option]\n", 0), 0u);
    EXPECT_NE(help.find("--help"), std::string::npos);
    EXPECT_NE(help.find("--version"), std::string::npos);

    EXPECT_EQ(zaltor::usage_error_text("zaltor_essential", "--verbose"),
              "zaltor_essential: unknown option '--verbose'\n"
              "Try 'zaltor_essential --help' for the list of options.");
}

}  // namespace
