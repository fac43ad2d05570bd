/*
 * Trades calls with a page through files in one folder: post() leaves call-0001.json there, and
 * outcome() polls for result-0001.json under the same id, so several calls may be pending at once.
 * invoke() chains the two and blocks for up to outcome()'s default deadline.
 */
#include "support/page_driver.h"

#include <cstdio>
#include <fstream>

namespace zaltor::e2e {

PageDriver::PageDriver(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::string PageDriver::post(const std::string& command, const nlohmann::json& args) {
    char id[16];
    std::snprintf(id, sizeof id, "%04d", ++calls_);
    // Written under another name, then renamed: the page never reads half a call.
    const std::filesystem::path temp = folder_ / (std::string("pending-") + id);
    std::ofstream(temp) << nlohmann::json{{"command", command}, {"args", args}}.dump();
    std::filesystem::rename(temp, folder_ / (std::string("call-") + id + ".json"));
    return id;
}

nlohmann::json PageDriver::outcome(ShellProcess& shell, const std::string& id,
                                   std::chrono::milliseconds deadline) {
    const std::filesystem::path result = folder_ / ("result-" + id + ".json");
    if (!shell.wait_until([&] { return std::filesystem::exists(result); }, deadline)) {
        return nullptr;
    }
    // With exceptions off, malformed text gives a discarded json value, not null, so a caller can
    // tell it from a timeout.
    return nlohmann::json::parse(read_file(result), nullptr, false);
}

nlohmann::json PageDriver::invoke(ShellProcess& shell, const std::string& command,
                                  const nlohmann::json& args) {
    return outcome(shell, post(command, args));
}

}  // namespace zaltor::e2e
