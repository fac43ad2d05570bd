# The layers of the shell, one library each:
#
#   zaltor_platform_api   src/platform/*.cpp       the neutral platform interfaces, with
#                         bridge/ window/ page/    the page bridge, the window rules, what a
#                         util/                    page may do, the general helpers
#   zaltor_os_posix       src/platform/posix/      what every POSIX system shares (Linux build)
#   zaltor_os_linux       src/platform/linux/      Linux only (/proc, and the calls POSIX leaves
#                                                  out: posix/system_facts.h), with os/
#   zaltor_os_win32       src/platform/win32/      the Windows operating-system layer, with os/
#   zaltor_win32_window   src/platform/win32/menu_window.cpp   the Win32 windows and menu bar
#                         src/platform/win32/window_basics.cpp
#   zaltor_shell_gtk      src/platform/gtk/        the GTK 3 + WebKitGTK shell
#   zaltor_shell_webview2 src/platform/webview2/   the WebView2 shell
#   zaltor_core           startup/ config/ backend/ commands/ menu/   the platform-neutral core
#
# zaltor_platform is the operating-system layer of this build (with the neutral interfaces);
# programs link it with the core, and the core links only the neutral interfaces.
#
# Everything includes from src/ ("platform/shell.h"). The folders of the operating systems and
# browser shells stay private through their guard header (layer.h in each folder, included by
# every header there): it stops the compilation unless the including target is that layer or
# one of its tests, which define ZALTOR_LAYER_<NAME> (zaltor_layer_access). Toolkit and SDK
# include folders are PRIVATE to their layer. The include paths of the core and of the neutral
# interfaces also start with a folder of stand-ins for the system and library headers they must
# not use (cmake/core_forbidden.cmake).

set(ZALTOR_SRC ${CMAKE_SOURCE_DIR}/src)
include(cmake/core_forbidden.cmake)

# zaltor_layer_access(<target> <layer>...): lets <target> (a layer, or a test of a layer)
# include the headers of the named layers: POSIX, LINUX, OS (src/platform/os/), WIN32, GTK,
# WEBVIEW2.
function(zaltor_layer_access target)
    foreach(layer IN LISTS ARGN)
        target_compile_definitions(${target} PRIVATE ZALTOR_LAYER_${layer})
        if(layer STREQUAL "WIN32")
            # Unicode entry points, the lean header set and Windows 10 declarations.
            target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                                       NOMINMAX _WIN32_WINNT=0x0A00)
        endif()
    endforeach()
endfunction()

# ---------------------------------------------------------------------------
# The neutral platform interfaces: no operating system, no toolkit.
file(GLOB ZALTOR_PLATFORM_API_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/*.cpp
     ${ZALTOR_SRC}/platform/bridge/*.cpp ${ZALTOR_SRC}/platform/window/*.cpp
     ${ZALTOR_SRC}/platform/page/*.cpp ${ZALTOR_SRC}/platform/util/*.cpp)
add_library(zaltor_platform_api STATIC ${ZALTOR_PLATFORM_API_SOURCES})
target_include_directories(zaltor_platform_api PUBLIC ${ZALTOR_SRC} ${ZALTOR_GENERATED_DIR})
target_include_directories(zaltor_platform_api BEFORE PRIVATE ${ZALTOR_CORE_FORBIDDEN_DIR})
target_link_libraries(zaltor_platform_api PUBLIC zaltor_json Threads::Threads)
zaltor_warnings(zaltor_platform_api)

# The page side of the bridge: its script files (platform/bridge/<name>.js), compiled in by name
# (platform/bridge/bridge_scripts.h).
file(GLOB _bridge_script_files CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/bridge/*.js)
set(ZALTOR_BRIDGE_SCRIPTS)
foreach(_file IN LISTS _bridge_script_files)
    get_filename_component(_name ${_file} NAME_WE)
    list(APPEND ZALTOR_BRIDGE_SCRIPTS ${_name}=${_file})
endforeach()
set(ZALTOR_BRIDGE_SCRIPTS_SOURCE ${ZALTOR_GENERATED_DIR}/bridge_scripts.cpp)
add_custom_command(
    OUTPUT ${ZALTOR_BRIDGE_SCRIPTS_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ZALTOR_BRIDGE_SCRIPTS_SOURCE}
            -DHEADER=platform/bridge/bridge_scripts.h -DNAMESPACE=zaltor::bridge -DFUNCTION=embedded_script
            "-DSCRIPTS=${ZALTOR_BRIDGE_SCRIPTS}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_scripts.cmake
    DEPENDS ${_bridge_script_files} ${CMAKE_SOURCE_DIR}/cmake/embed_scripts.cmake
    COMMENT "Embedding the page bridge's scripts"
    VERBATIM)
target_sources(zaltor_platform_api PRIVATE ${ZALTOR_BRIDGE_SCRIPTS_SOURCE})

# ---------------------------------------------------------------------------
# The operating-system layer.
file(GLOB ZALTOR_OS_ASSEMBLY_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/os/*.cpp)
if(ZALTOR_OS STREQUAL "linux")
    # The POSIX part is an object library: its objects go into the Linux archive, so the two
    # may call each other whatever the order of the link.
    file(GLOB ZALTOR_OS_POSIX_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/posix/*.cpp)
    add_library(zaltor_os_posix OBJECT ${ZALTOR_OS_POSIX_SOURCES})
    zaltor_layer_access(zaltor_os_posix OS POSIX)
    target_link_libraries(zaltor_os_posix PUBLIC zaltor_platform_api
                          PRIVATE PkgConfig::HTTPLIB OpenSSL::Crypto)
    target_compile_definitions(zaltor_os_posix PRIVATE
                               ZALTOR_TARGET_TRIPLE="${ZALTOR_TARGET_TRIPLE}")
    zaltor_warnings(zaltor_os_posix)

    file(GLOB ZALTOR_OS_LINUX_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/linux/*.cpp)
    add_library(zaltor_os_linux STATIC ${ZALTOR_OS_LINUX_SOURCES} ${ZALTOR_OS_ASSEMBLY_SOURCES})
    zaltor_layer_access(zaltor_os_linux OS POSIX LINUX)
    target_link_libraries(zaltor_os_linux PUBLIC zaltor_platform_api
                          PRIVATE zaltor_os_posix PkgConfig::HTTPLIB OpenSSL::Crypto)
    target_compile_definitions(zaltor_os_linux PRIVATE
                               ZALTOR_TARGET_TRIPLE="${ZALTOR_TARGET_TRIPLE}")
    zaltor_warnings(zaltor_os_linux)
    set(ZALTOR_OS_LIB zaltor_os_linux)
elseif(ZALTOR_OS STREQUAL "windows")
    file(GLOB ZALTOR_OS_WIN32_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/win32/*.cpp)
    list(FILTER ZALTOR_OS_WIN32_SOURCES EXCLUDE REGEX "/(menu_window|window_basics)\\.cpp$")
    add_library(zaltor_os_win32 STATIC ${ZALTOR_OS_WIN32_SOURCES} ${ZALTOR_OS_ASSEMBLY_SOURCES})
    zaltor_layer_access(zaltor_os_win32 OS WIN32)
    target_compile_definitions(zaltor_os_win32 PRIVATE
                               ZALTOR_TARGET_TRIPLE="${ZALTOR_TARGET_TRIPLE}")
    target_link_libraries(zaltor_os_win32 PUBLIC zaltor_platform_api PRIVATE advapi32 user32 ws2_32)
    # Not KnownDLLs (or not on every Windows): loaded once the DLL search is restricted.
    include(${CMAKE_SOURCE_DIR}/cmake/delay_load.cmake)
    zaltor_delay_load(zaltor_os_win32 bcrypt crypt32 winhttp iphlpapi)
    zaltor_warnings(zaltor_os_win32)
    set(ZALTOR_OS_LIB zaltor_os_win32)

    # The Win32 window with its native menu bar.
    add_library(zaltor_win32_window STATIC ${ZALTOR_SRC}/platform/win32/menu_window.cpp
                ${ZALTOR_SRC}/platform/win32/window_basics.cpp)
    zaltor_layer_access(zaltor_win32_window WIN32)
    target_link_libraries(zaltor_win32_window PUBLIC zaltor_os_win32
                          PRIVATE user32 gdi32 comctl32)
    zaltor_warnings(zaltor_win32_window)

    # Version resource, application manifest and icon, for every Windows program of the shell.
    set(ZALTOR_RC_MANIFEST ${ZALTOR_SRC}/platform/win32/resources/zaltor.manifest)
    set(ZALTOR_RC_ICON ${ZALTOR_SRC}/platform/win32/resources/zaltor.ico)
    configure_file(${ZALTOR_SRC}/platform/win32/resources/zaltor.rc.in
                   ${ZALTOR_GENERATED_DIR}/zaltor.rc @ONLY)
    add_library(zaltor_win32_resources OBJECT ${ZALTOR_GENERATED_DIR}/zaltor.rc)
    target_include_directories(zaltor_win32_resources PRIVATE ${ZALTOR_GENERATED_DIR})
endif()
add_library(zaltor_platform INTERFACE)
target_link_libraries(zaltor_platform INTERFACE ${ZALTOR_OS_LIB})

# ---------------------------------------------------------------------------
# Embedded pages: generated from public/ at build time, compressed into the executable.
add_subdirectory(tools)

# ---------------------------------------------------------------------------
# The platform-neutral core: the neutral interfaces only. The operating system's services reach
# it through the platform object; the program that links it supplies the layer (main.cpp).
file(GLOB ZALTOR_CORE_SOURCES CONFIGURE_DEPENDS
    ${ZALTOR_SRC}/startup/*.cpp ${ZALTOR_SRC}/config/*.cpp ${ZALTOR_SRC}/backend/*.cpp
    ${ZALTOR_SRC}/commands/*.cpp ${ZALTOR_SRC}/menu/*.cpp)
list(FILTER ZALTOR_CORE_SOURCES EXCLUDE REGEX "/startup/main\\.cpp$")
add_library(zaltor_core STATIC ${ZALTOR_CORE_SOURCES})
target_include_directories(zaltor_core BEFORE PRIVATE ${ZALTOR_CORE_FORBIDDEN_DIR})
target_link_libraries(zaltor_core PUBLIC zaltor_platform_api zaltor_pages ZLIB::ZLIB)
zaltor_warnings(zaltor_core)

# ---------------------------------------------------------------------------
# The browser shell.
if(ZALTOR_BROWSER STREQUAL "gtk-webkit")
    pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
    file(GLOB ZALTOR_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/gtk/*.cpp)
    add_library(zaltor_shell_gtk STATIC ${ZALTOR_SHELL_GTK_SOURCES})
    zaltor_layer_access(zaltor_shell_gtk GTK OS)
    target_link_libraries(zaltor_shell_gtk PUBLIC zaltor_platform PRIVATE PkgConfig::WEBKIT)
    zaltor_warnings(zaltor_shell_gtk)
    set(ZALTOR_SHELL_LIB zaltor_shell_gtk)
elseif(ZALTOR_BROWSER STREQUAL "webview2")
    # The official WebView2 SDK, restored at its pinned version by
    # scripts/restore-webview2-sdk.sh (nothing of it is kept in the repository): WebView2.h for
    # the COM interfaces, and the x64 loader, copied beside the programs that embed the browser
    # and shipped with its licence.
    set(ZALTOR_WEBVIEW2_SDK "${CMAKE_SOURCE_DIR}/build/webview2-sdk" CACHE PATH
        "Folder laid out by scripts/restore-webview2-sdk.sh (include/, x64/, LICENSE.txt)")
    if(NOT EXISTS "${ZALTOR_WEBVIEW2_SDK}/include/WebView2.h"
       OR NOT EXISTS "${ZALTOR_WEBVIEW2_SDK}/target-browser-version"
       OR NOT EXISTS "${ZALTOR_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
        message(FATAL_ERROR "The WebView2 SDK is missing from ${ZALTOR_WEBVIEW2_SDK}. Run "
                "scripts/restore-webview2-sdk.sh (it needs the .NET SDK, 'dotnet'), then "
                "configure again.")
    endif()
    add_library(zaltor_webview2_sdk INTERFACE)
    # WebView2.h includes EventToken.h, which MinGW-w64 does not ship: our own one-type stand-in.
    target_include_directories(zaltor_webview2_sdk SYSTEM INTERFACE
        ${ZALTOR_WEBVIEW2_SDK}/include ${ZALTOR_SRC}/platform/webview2/sdk_compat)
    # The SDK's header carries MSVC pragmas.
    target_compile_options(zaltor_webview2_sdk INTERFACE -Wno-unknown-pragmas)
    file(STRINGS ${ZALTOR_WEBVIEW2_SDK}/target-browser-version ZALTOR_WEBVIEW2_TARGET_VERSION
         LIMIT_COUNT 1)
    target_compile_definitions(zaltor_webview2_sdk INTERFACE
        ZALTOR_WEBVIEW2_TARGET_VERSION=L"${ZALTOR_WEBVIEW2_TARGET_VERSION}")
    set(ZALTOR_WEBVIEW2_LOADER "${ZALTOR_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
    configure_file(${ZALTOR_WEBVIEW2_LOADER} ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)
    configure_file(${ZALTOR_WEBVIEW2_SDK}/LICENSE.txt
                   ${CMAKE_BINARY_DIR}/WebView2Loader.LICENSE.txt COPYONLY)

    # The WebView2 shell: the loader, the runtime check and the browser windows.
    file(GLOB ZALTOR_SHELL_WEBVIEW2_SOURCES CONFIGURE_DEPENDS ${ZALTOR_SRC}/platform/webview2/*.cpp)
    add_library(zaltor_webview2 STATIC ${ZALTOR_SHELL_WEBVIEW2_SOURCES})
    zaltor_layer_access(zaltor_webview2 WEBVIEW2 WIN32 OS)
    target_link_libraries(zaltor_webview2 PUBLIC zaltor_win32_window zaltor_webview2_sdk
                          zaltor_platform ole32 shell32 shlwapi)
    zaltor_delay_load(zaltor_webview2 shcore)
    zaltor_warnings(zaltor_webview2)
    set(ZALTOR_SHELL_LIB zaltor_webview2)
endif()

# The program: the one composition root (src/startup/main.cpp) joins the core, the browser
# shell and the operating system on both systems.
if(ZALTOR_BROWSER STREQUAL "gtk-webkit")
    add_executable(zaltor_essential ${ZALTOR_SRC}/startup/main.cpp)
elseif(ZALTOR_BROWSER STREQUAL "webview2")
    # A GUI program with the version resource; the loader lies beside it.
    add_executable(zaltor_essential WIN32 ${ZALTOR_SRC}/startup/main.cpp
                   $<TARGET_OBJECTS:zaltor_win32_resources>)
endif()
if(TARGET zaltor_essential)
    target_link_libraries(zaltor_essential PRIVATE zaltor_core ${ZALTOR_SHELL_LIB} zaltor_platform)
    zaltor_warnings(zaltor_essential)
endif()
