# Delay-loaded system libraries for the Windows build. The loader resolves a program's ordinary
# imports before any of its code runs, through the default search order, which includes the
# program's own folder and, for some libraries, the current one: a DLL of the same name planted
# there would be loaded in place of the system's. The libraries that are not KnownDLLs (which
# Windows always takes from System32) are therefore linked delay-loaded: each is loaded at its
# first call, after the process has restricted its DLL search (secure_process_start(), the first
# thing main does). MinGW's ld has no --delayload: dlltool makes a delay-import library from a
# definition file, itself made here from the names MinGW-w64's own import library exports.
#
# zaltor_delay_load(<target> <library>...) links <target> to the delay-import libraries of the
# libraries named (winhttp, bcrypt, ...).
find_program(ZALTOR_DLLTOOL NAMES ${ZALTOR_MINGW_PREFIX}-dlltool REQUIRED)
find_program(ZALTOR_NM NAMES ${ZALTOR_MINGW_PREFIX}-nm REQUIRED)
set(ZALTOR_DELAY_LOAD_DIR ${CMAKE_BINARY_DIR}/delay-load)

function(zaltor_delay_load target)
    foreach(library IN LISTS ARGN)
        set(delay_lib ${ZALTOR_DELAY_LOAD_DIR}/lib${library}_delay.a)
        if(NOT TARGET zaltor_delay_${library})
            find_library(ZALTOR_IMPORT_${library} NAMES ${library} REQUIRED)
            file(MAKE_DIRECTORY ${ZALTOR_DELAY_LOAD_DIR})
            add_custom_command(
                OUTPUT ${delay_lib}
                COMMAND ${CMAKE_COMMAND} -DNM=${ZALTOR_NM} -DDLLTOOL=${ZALTOR_DLLTOOL}
                        -DLIBRARY=${library} -DIMPORT_LIB=${ZALTOR_IMPORT_${library}}
                        -DOUTPUT=${delay_lib} -P ${CMAKE_SOURCE_DIR}/cmake/make_delay_lib.cmake
                DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_delay_lib.cmake
                        ${ZALTOR_IMPORT_${library}}
                COMMENT "Making the delay-import library of ${library}.dll"
                VERBATIM)
            add_custom_target(zaltor_delay_${library}_lib DEPENDS ${delay_lib})
            add_library(zaltor_delay_${library} INTERFACE)
            add_dependencies(zaltor_delay_${library} zaltor_delay_${library}_lib)
            target_link_libraries(zaltor_delay_${library} INTERFACE ${delay_lib})
        endif()
        target_link_libraries(${target} PRIVATE zaltor_delay_${library})
    endforeach()
endfunction()
