// The one assembly of the platform object from the operating system's services. Each system's
// folder supplies the services named in os_services.h; what differs between them stays there.
#include "platform/os/os_services.h"

#include <chrono>
#include <thread>

#include "platform/random.h"
#include "platform/single_instance.h"

namespace zaltor::platform {

// The functions are stored here, not called: nothing is looked up until a member is used.
Environment os_environment() {
    return Environment{
        .env_text = env_text,
        .user_data_dir = user_data_dir,
        .temp_dir = temp_dir,
        .system_error_text = system_error_text,
        .folder_as_file_error_text = folder_as_file_error_text,
    };
}

Files os_files() {
    return Files{
        .read_regular_file = read_regular_file,
        .read_regular_file_in_pieces = read_regular_file_in_pieces,
        .write_file_atomically = write_file_atomically,
        .replace_content = replace_content,
        .append_to_file = append_to_file,
        .create_empty_file = create_empty_file,
        .make_own_folder = make_own_folder,
        .open_for_reading = open_for_reading,
    };
}

Registry os_registry() {
    return Registry{
        .open_user_key_for_read = open_user_key_for_read,
        .write_user_text = write_user_text,
    };
}

Platform os_platform() {
    prepare_process();
    Platform p;
    // Blocks its caller. A request with a total_timeout is sent on a helper thread, and at the
    // limit the caller gets a failure even if that thread is still running.
    p.http = http_send;
    p.spawn = spawn_process;
    // The object holds only a pointer, so the table must outlive it; on Linux it is a
    // function-local static.
    p.processes = &system_process_table();
    p.port_listener = [](int port, int group) { return find_port_listener(port, group); };
    p.port_listeners = [](int port, int group) { return find_port_listeners(port, group); };
    p.reserve_port = reserve_loopback_port;
    p.claim_single_instance = [](std::function<void()> on_bring_to_front, const std::string& name) {
        return platform::claim_single_instance(std::move(on_bring_to_front), name);
    };
    p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    // This clock can jump when the system time is set, so the difference of two readings is no
    // reliable duration.
    p.wall_clock = [] { return std::chrono::system_clock::now(); };
    p.executable_path = executable_path;
    p.executable_name = executable_name;
    // Worked out once, here, and kept as a value; executable_path and executable_name beside it
    // are stored as functions and run at each call.
    p.target_triple = target_triple();
    p.image_matches = image_matches;
    p.sha256 = new_sha256;
    p.base64 = base64;
    // On Linux this fills the whole span or aborts the process, so a caller has no failure to
    // handle.
    p.random_bytes = secure_random_bytes;
    p.environment = os_environment();
    p.files = os_files();
    p.registry = os_registry();
    p.console = Console{.out = console_out, .err = console_err};
    p.exit_now = [](int code) { exit_now(code); };
    p.spawn_self = spawn_self_detached;
    p.release_single_instance = platform::release_single_instance;
    return p;
}

}  // namespace zaltor::platform
