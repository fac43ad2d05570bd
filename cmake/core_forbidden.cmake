# Stand-ins for the system and library headers the platform-neutral core must not include,
# searched before the real ones on the core's include path only: each stops the compilation
# with the reason. Sets ZALTOR_CORE_FORBIDDEN_DIR.
#
# Not among them, because the standard library or zlib include them themselves: <unistd.h>
# (libstdc++'s atomic waits and zlib's zconf.h) on both systems, and <signal.h> on Windows
# (winpthreads); scripts/check-seams.sh still rejects a core file that names them.

set(ZALTOR_CORE_FORBIDDEN_DIR ${CMAKE_BINARY_DIR}/core-forbidden-headers)
set(_forbidden_system
    fcntl.h dirent.h spawn.h poll.h dlfcn.h pwd.h sys/wait.h sys/socket.h sys/mman.h
    netinet/in.h arpa/inet.h
    windows.h winsock2.h ws2tcpip.h shellapi.h shlobj.h winhttp.h bcrypt.h)
if(ZALTOR_OS STREQUAL "linux")
    list(APPEND _forbidden_system signal.h)
endif()
set(_forbidden_toolkit glib.h glib-object.h gio/gio.h gtk/gtk.h gdk/gdk.h webkit2/webkit2.h
    WebView2.h)
set(_forbidden_openssl "")
if(ZALTOR_OS STREQUAL "linux")
    file(GLOB _forbidden_openssl RELATIVE /usr/include /usr/include/openssl/*.h)
endif()

set(_wanted "")
foreach(header IN LISTS _forbidden_system _forbidden_toolkit _forbidden_openssl)
    if(header IN_LIST _forbidden_system)
        set(_why "an operating-system header")
    elseif(header IN_LIST _forbidden_toolkit)
        set(_why "a toolkit or browser-engine header")
    else()
        set(_why "a crypto library header")
    endif()
    set(_text "#error \"<${header}> is ${_why}: the platform-neutral core does not include it. Use it under src/platform/<layer>/ and reach it through the platform object.\"\n")
    set(_file ${ZALTOR_CORE_FORBIDDEN_DIR}/${header})
    list(APPEND _wanted ${_file})
    if(EXISTS ${_file})
        file(READ ${_file} _old)
    else()
        set(_old "")
    endif()
    if(NOT _old STREQUAL _text)
        file(WRITE ${_file} "${_text}")
    endif()
endforeach()
