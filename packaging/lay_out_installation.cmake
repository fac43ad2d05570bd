# Lays out the installation of one edition in a folder:
#
#   cmake -DEDITION=<id> -DSHELL=<shell executable> -DBACKEND=<backend executable>
#         -DDEST=<folder> -DTRIPLE=<target triple> [-DCONFIG=<config.json to ship>]
#         [-DICONS=OFF] [-DEXE_SUFFIX=.exe] -P packaging/lay_out_installation.cmake
#
# The folder receives the shell, edition_manifest.json for the edition, the optional shipped
# config.json, the edition's icons (icons/, unless ICONS is OFF), the backend as one file named zaltor_backend-<triple>, and last
# backend.manifest.json with the SHA-256 digest of the backend file as it lies there. For
# Windows, EXE_SUFFIX .exe ends the names of both executables.
# scripts/lay-out-installation.sh is the friendlier front door; the package's install rules
# run this script too.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/editions.cmake)

function(refuse text)
    message(FATAL_ERROR "lay-out: ${text}")
endfunction()

foreach(var EDITION SHELL BACKEND DEST TRIPLE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        refuse("${var} is not given (usage: see the head of ${CMAKE_CURRENT_LIST_FILE})")
    endif()
endforeach()

zaltor_edition("${EDITION}" E)
if(NOT E_FOUND)
    zaltor_edition_ids(known)
    string(REPLACE ";" ", " known "${known}")
    refuse("unknown edition id '${EDITION}' (known editions: ${known})")
endif()
foreach(pair "shell executable|${SHELL}" "backend executable|${BACKEND}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 what)
    list(GET pair 1 file)
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        refuse("the ${what} '${file}' does not exist")
    endif()
endforeach()
if(DEFINED CONFIG AND NOT CONFIG STREQUAL "" AND NOT EXISTS "${CONFIG}")
    refuse("the configuration file '${CONFIG}' does not exist")
endif()

set(backend_name "zaltor_backend")
if(NOT DEFINED EXE_SUFFIX)
    set(EXE_SUFFIX "")
endif()
set(backend_file "${DEST}/${backend_name}-${TRIPLE}${EXE_SUFFIX}")
set(shell_file "${DEST}/zaltor_essential${EXE_SUFFIX}")
file(MAKE_DIRECTORY "${DEST}")
# A folder reused for another lay-out keeps no stale manifest from an earlier one.
file(REMOVE "${DEST}/backend.manifest.json")

file(COPY_FILE "${SHELL}" "${shell_file}")
file(CHMOD "${shell_file}" FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

string(JSON manifest SET "{}" id "\"${E_ID}\"")
foreach(pair "display_name|${E_DISPLAY_NAME}" "short_name|${E_SHORT_NAME}"
             "backend_name|${backend_name}" "appdata_subdir|${E_DISPLAY_NAME}"
             "hkcu_key|Software\\\\${E_DISPLAY_NAME}" "install_dir|${E_DISPLAY_NAME}"
             "family|${E_FAMILY}")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} key)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${pair}" ${after} -1 value)
    string(JSON manifest SET "${manifest}" "${key}" "\"${value}\"")
endforeach()
file(WRITE "${DEST}/edition_manifest.json" "${manifest}\n")

if(DEFINED CONFIG AND NOT CONFIG STREQUAL "")
    file(COPY_FILE "${CONFIG}" "${DEST}/config.json")
endif()

if(NOT DEFINED ICONS OR ICONS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/icon-source.png
                -DACCENT=${E_ACCENT} -DDEST=${DEST}/icons
                -P ${CMAKE_CURRENT_LIST_DIR}/edition_icons.cmake
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        refuse("the icons could not be drawn")
    endif()
endif()

file(COPY_FILE "${BACKEND}" "${backend_file}")
file(CHMOD "${backend_file}" FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Last: the digest of the backend file exactly as it now lies in the installation.
file(SHA256 "${backend_file}" digest)
file(WRITE "${DEST}/backend.manifest.json" "{\n  \"sha256\": \"${digest}\"\n}\n")
message(STATUS "lay-out: ${E_DISPLAY_NAME} (${E_ID}) laid out in ${DEST}")
