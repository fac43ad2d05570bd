// Small helpers of the Windows tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/os_services.h"

namespace zaltor::testing {

// The helper program, built beside the test program.
inline std::filesystem::path helper_program() {
    return platform::executable_path().value().parent_path() / ZALTOR_TEST_HELPER;
}

// Polls `done` until it holds or `limit` has passed; returns its last answer.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The file's text once it exists and is not empty; "" after the limit.
inline std::string wait_for_file(const std::filesystem::path& file) {
    std::string text;
    eventually([&] {
        auto r = platform::read_regular_file(file, 1 << 20);
        if (r.ok()) text = r.value();
        return !text.empty();
    });
    return text;
}

// Whether the process `pid` has ended (or never existed) within `limit`.
inline bool process_ends(DWORD pid, std::chrono::milliseconds limit) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr) return true;
    const DWORD r = ::WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
    ::CloseHandle(h);
    return r == WAIT_OBJECT_0;
}

}  // namespace zaltor::testing
