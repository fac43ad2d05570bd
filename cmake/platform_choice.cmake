# Which operating-system layer and which browser shell this build compiles. Both are cache
# variables with defaults taken from the toolchain; a value the sources cannot build, or a pair
# that does not go together, stops the configuration with the reason.
#
#   ZALTOR_OS       linux | windows                 (default: the toolchain's target system)
#   ZALTOR_BROWSER  gtk-webkit | webview2 | none    (default: the shell of that system; none
#                                                    builds the libraries and tests but no
#                                                    executable)

set(_zaltor_oses linux windows)
set(_zaltor_browsers gtk-webkit webview2 none)
list(JOIN _zaltor_oses ", " _zaltor_oses_text)
list(JOIN _zaltor_browsers ", " _zaltor_browsers_text)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(_zaltor_toolchain_os linux)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(_zaltor_toolchain_os windows)
else()
    set(_zaltor_toolchain_os "")
endif()

set(ZALTOR_OS "${_zaltor_toolchain_os}" CACHE STRING
    "Operating-system layer to build: linux or windows (default: the toolchain's system)")
set_property(CACHE ZALTOR_OS PROPERTY STRINGS ${_zaltor_oses})
if(NOT ZALTOR_OS IN_LIST _zaltor_oses)
    message(FATAL_ERROR
        "ZALTOR_OS is '${ZALTOR_OS}' (toolchain system: ${CMAKE_SYSTEM_NAME}); it must be one of: "
        "${_zaltor_oses_text}. Windows is cross-built with the windows preset "
        "(cmake --preset windows).")
endif()
if(NOT ZALTOR_OS STREQUAL _zaltor_toolchain_os)
    message(FATAL_ERROR
        "ZALTOR_OS is '${ZALTOR_OS}' but the compiler builds for ${CMAKE_SYSTEM_NAME}: the "
        "operating-system layer must be the toolchain's. For Windows use the windows preset "
        "(cmake --preset windows), which selects the MinGW-w64 toolchain.")
endif()

if(ZALTOR_OS STREQUAL "linux")
    set(_zaltor_default_browser gtk-webkit)
elseif(EXISTS ${CMAKE_SOURCE_DIR}/src/platform/webview2)
    set(_zaltor_default_browser webview2)
else()
    set(_zaltor_default_browser none)
endif()
set(ZALTOR_BROWSER "${_zaltor_default_browser}" CACHE STRING
    "Browser shell to build: gtk-webkit (Linux), webview2 (Windows) or none")
set_property(CACHE ZALTOR_BROWSER PROPERTY STRINGS ${_zaltor_browsers})
# A value that was only the default follows the default when it changes (the WebView2 folder
# appearing in the sources); a value chosen on the command line stays.
if(DEFINED CACHE{ZALTOR_BROWSER_DEFAULT} AND ZALTOR_BROWSER STREQUAL ZALTOR_BROWSER_DEFAULT
   AND NOT ZALTOR_BROWSER_DEFAULT STREQUAL _zaltor_default_browser)
    set_property(CACHE ZALTOR_BROWSER PROPERTY VALUE ${_zaltor_default_browser})
endif()
set(ZALTOR_BROWSER_DEFAULT ${_zaltor_default_browser} CACHE INTERNAL "")
if(NOT ZALTOR_BROWSER IN_LIST _zaltor_browsers)
    message(FATAL_ERROR
        "ZALTOR_BROWSER is '${ZALTOR_BROWSER}'; it must be one of: ${_zaltor_browsers_text}.")
endif()
if(ZALTOR_BROWSER STREQUAL "gtk-webkit" AND NOT ZALTOR_OS STREQUAL "linux")
    message(FATAL_ERROR
        "ZALTOR_BROWSER=gtk-webkit needs ZALTOR_OS=linux (this build is for ${ZALTOR_OS}).")
endif()
if(ZALTOR_BROWSER STREQUAL "webview2")
    if(NOT ZALTOR_OS STREQUAL "windows")
        message(FATAL_ERROR
            "ZALTOR_BROWSER=webview2 needs ZALTOR_OS=windows (this build is for ${ZALTOR_OS}).")
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/platform/webview2)
        message(FATAL_ERROR
            "ZALTOR_BROWSER=webview2, but src/platform/webview2/ is not in this source tree.")
    endif()
endif()
message(STATUS "Zaltor: operating system ${ZALTOR_OS}, browser shell ${ZALTOR_BROWSER}")
