# Builds the Windows Installer package (MSI) of one edition with msitools' wixl:
#
#   cmake -DEDITION=<id> -DVERSION=<major.minor.patch> -DSHELL=<zaltor_essential.exe>
#         -DBACKEND=<backend .exe> -DOUTPUT=<file.msi> -DWORK=<scratch folder>
#         [-DWEBVIEW2_LOADER=<WebView2Loader.dll> [-DWEBVIEW2_LICENSE=<its licence>]]
#         [-DCONFIG=<config.json to ship>]
#         [-DCERT=<certificate .pem> -DKEY=<private key .pem> [-DTIMESTAMP_URL=<url>]]
#         -P packaging/windows_installer.cmake
#
# The installation is laid out by lay_out_installation.cmake (as on Linux, with .exe names and
# the target triple x86_64-pc-windows-msvc), with WebView2Loader.dll copied unchanged beside the
# shell with its licence as WebView2Loader.LICENSE.txt (the SDK's licence allows shipping the
# DLL only with its copyright notice: WEBVIEW2_LICENSE, else WebView2Loader.LICENSE.txt beside
# the DLL as the build lays it out, else the SDK folder's LICENSE.txt above x64/), and the
# edition's Windows icon in icons/. The WiX source is generated from that folder
# (WORK/<id>.wxs), so every edition gets the same installer:
#   - per machine, under Program Files\Zaltor\<edition name>\;
#   - a Start-menu shortcut named after the edition, with its icon and its application id
#     com.zaltor.<id> (the MsiShortcutProperty table, added with msibuild since wixl has no
#     ShortcutProperty element);
#   - the entry in Apps & features: name, publisher, version, icon, uninstall;
#   - a major upgrade: an older version of the same edition is removed before the new one is
#     installed, a newer one refuses the install.
# The codes are name-based UUIDs (SHA-1) in the namespace below, which never changes: the
# UpgradeCode of the edition's id (fixed for the edition's whole life), the ProductCode of the
# id and the version (a new one for each version), the component codes of the id and the
# file's path in the installation (the same across versions).
# With CERT and KEY, the shell's executable and then the MSI are signed with osslsigncode;
# WebView2Loader.dll keeps the signature it came with. Without them the package is unsigned.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/editions.cmake)

set(namespace "c06cfdfc-d0f5-43b5-9a66-1c0a6864fbb8")
set(manufacturer "Zaltor")
set(triple "x86_64-pc-windows-msvc")

function(refuse text)
    message(FATAL_ERROR "msi: ${text}")
endfunction()

foreach(var EDITION VERSION SHELL BACKEND OUTPUT WORK)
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
# Windows Installer compares versions of three numbers: at most 255.255.65535.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255
   OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
    refuse("the version '${VERSION}' is not of the form major.minor.patch (at most 255.255.65535)")
endif()
if(DEFINED WEBVIEW2_LOADER AND NOT WEBVIEW2_LOADER STREQUAL ""
   AND (NOT EXISTS "${WEBVIEW2_LOADER}" OR IS_DIRECTORY "${WEBVIEW2_LOADER}"))
    refuse("the WebView2 loader '${WEBVIEW2_LOADER}' does not exist")
endif()
set(loader_license "")
if(DEFINED WEBVIEW2_LOADER AND NOT WEBVIEW2_LOADER STREQUAL "")
    get_filename_component(_loader_dir "${WEBVIEW2_LOADER}" DIRECTORY)
    if(DEFINED WEBVIEW2_LICENSE AND NOT WEBVIEW2_LICENSE STREQUAL "")
        set(loader_license "${WEBVIEW2_LICENSE}")
    elseif(EXISTS "${_loader_dir}/WebView2Loader.LICENSE.txt")
        set(loader_license "${_loader_dir}/WebView2Loader.LICENSE.txt")
    elseif(EXISTS "${_loader_dir}/../LICENSE.txt")
        set(loader_license "${_loader_dir}/../LICENSE.txt")
    endif()
    if(loader_license STREQUAL "" OR NOT EXISTS "${loader_license}"
       OR IS_DIRECTORY "${loader_license}")
        refuse("the licence of the WebView2 loader '${WEBVIEW2_LOADER}' was not found (give it as WEBVIEW2_LICENSE): the loader may be shipped only with its copyright notice")
    endif()
endif()
set(signing OFF)
if((DEFINED CERT AND NOT CERT STREQUAL "") OR (DEFINED KEY AND NOT KEY STREQUAL ""))
    if(NOT EXISTS "${CERT}" OR NOT EXISTS "${KEY}")
        refuse("signing needs both a certificate and its key that exist (given: '${CERT}', '${KEY}')")
    endif()
    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        refuse("osslsigncode is missing (scripts/install-deps.sh installs it)")
    endif()
    set(signing ON)
endif()
foreach(tool wixl msibuild)
    string(TOUPPER ${tool} var)
    find_program(${var} ${tool})
    if(NOT ${var})
        refuse("${tool} is missing (scripts/install-deps.sh installs msitools and wixl)")
    endif()
endforeach()

# sign(<in> <out>): Authenticode signature with SHA-256, time-stamped when a URL is given.
function(sign in out)
    set(timestamp "")
    if(DEFINED TIMESTAMP_URL AND NOT TIMESTAMP_URL STREQUAL "")
        set(timestamp -ts "${TIMESTAMP_URL}")
    endif()
    file(REMOVE "${out}")
    execute_process(
        COMMAND ${OSSLSIGNCODE} sign -certs "${CERT}" -key "${KEY}" -h sha256
                -n "${E_DISPLAY_NAME}" ${timestamp} -in "${in}" -out "${out}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        refuse("osslsigncode could not sign ${in}: ${output}")
    endif()
endfunction()

# The installation, laid out afresh.
set(files "${WORK}/files")
file(REMOVE_RECURSE "${files}")
file(MAKE_DIRECTORY "${WORK}")
set(shell "${SHELL}")
if(signing)
    set(shell "${WORK}/zaltor_essential.signed.exe")
    sign("${SHELL}" "${shell}")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -DEDITION=${EDITION} -DSHELL=${shell} -DBACKEND=${BACKEND}
            -DDEST=${files} -DTRIPLE=${triple} -DCONFIG=${CONFIG} -DEXE_SUFFIX=.exe
            -P ${CMAKE_CURRENT_LIST_DIR}/lay_out_installation.cmake
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    refuse("the installation of ${EDITION} could not be laid out")
endif()
if(DEFINED WEBVIEW2_LOADER AND NOT WEBVIEW2_LOADER STREQUAL "")
    file(COPY_FILE "${WEBVIEW2_LOADER}" "${files}/WebView2Loader.dll")
    file(COPY_FILE "${loader_license}" "${files}/WebView2Loader.LICENSE.txt")
else()
    message(WARNING "msi: no WebView2Loader.dll given: the package of ${EDITION} ships without it")
endif()
set(icon "${WORK}/edition.ico")
execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/icon-source.png
            -DACCENT=${E_ACCENT} -DICO=${icon}
            -P ${CMAKE_CURRENT_LIST_DIR}/edition_icons.cmake
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    refuse("the icon of ${EDITION} could not be drawn")
endif()
file(COPY_FILE "${icon}" "${files}/icons/${EDITION}.ico")

function(code out name)
    string(UUID uuid NAMESPACE ${namespace} NAME "${name}" TYPE SHA1 UPPER)
    set(${out} "${uuid}" PARENT_SCOPE)
endfunction()
code(upgrade_code "upgrade/${EDITION}")
code(product_code "product/${EDITION}/${VERSION}")

# Text for an XML attribute.
function(xml out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
xml(name "${E_DISPLAY_NAME}")
# wixl stores the texts without a code page, so Windows would show accented letters wrongly:
# the package's texts are the English ones, in ASCII.
xml(comment "${E_COMMENT_EN}")
if(NOT "${name}${comment}" MATCHES "^[ -~]*$")
    refuse("the name and comment of ${EDITION} must be plain ASCII for the installer's tables")
endif()

# The components of one folder of the installation and, nested, of its sub-folders. Each file
# is a component of its own; the shell's carries the shortcut and removes the installation's
# folder, an empty component removes Program Files\Zaltor once no edition is left in it.
set(components "")
function(folder_xml out relative indent)
    set(xml "")
    file(GLOB entries RELATIVE "${files}/${relative}" "${files}/${relative}/*")
    list(SORT entries)
    foreach(entry IN LISTS entries)
        if(relative STREQUAL "")
            set(path "${entry}")
        else()
            set(path "${relative}/${entry}")
        endif()
        string(MAKE_C_IDENTIFIER "${path}" id)
        if(IS_DIRECTORY "${files}/${path}")
            folder_xml(inner "${path}" "${indent}  ")
            string(APPEND xml "${indent}<Directory Id=\"d_${id}\" Name=\"${entry}\">\n${inner}"
                              "${indent}</Directory>\n")
            continue()
        endif()
        code(guid "component/${EDITION}/${path}")
        string(APPEND xml "${indent}<Component Id=\"c_${id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
                          "${indent}  <File Id=\"f_${id}\" Source=\"files/${path}\" KeyPath=\"yes\"/>\n")
        if(path STREQUAL "zaltor_essential.exe")
            string(APPEND xml
                "${indent}  <Shortcut Id=\"StartMenuShortcut\" Directory=\"ProgramMenuFolder\""
                " Name=\"${name}\" Description=\"${comment}\" Target=\"[#f_${id}]\""
                " WorkingDirectory=\"INSTALLDIR\" Icon=\"edition.ico\"/>\n"
                "${indent}  <RemoveFolder Id=\"RemoveInstallFolder\" On=\"uninstall\"/>\n")
        endif()
        string(APPEND xml "${indent}</Component>\n")
        set_property(GLOBAL APPEND PROPERTY msi_components "c_${id}")
    endforeach()
    set(${out} "${xml}" PARENT_SCOPE)
endfunction()
folder_xml(tree "" "            ")
get_property(component_ids GLOBAL PROPERTY msi_components)
if(NOT "c_zaltor_essential_exe" IN_LIST component_ids)
    refuse("the laid-out installation has no zaltor_essential.exe")
endif()
set(refs "")
foreach(id IN LISTS component_ids)
    string(APPEND refs "      <ComponentRef Id=\"${id}\"/>\n")
endforeach()
code(zaltor_folder_guid "component/${EDITION}/..")

set(wxs "${WORK}/${EDITION}.wxs")
file(WRITE "${wxs}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- Generated by packaging/windows_installer.cmake for ${E_DISPLAY_NAME} ${VERSION}. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${product_code}\" UpgradeCode=\"${upgrade_code}\" Name=\"${name}\"
           Version=\"${VERSION}\" Manufacturer=\"${manufacturer}\" Language=\"1033\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
             Description=\"${name} ${VERSION}\" Comments=\"${comment}\"/>
    <Media Id=\"1\" Cabinet=\"files.cab\" EmbedCab=\"yes\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of [ProductName] is already installed.\"/>
    <Icon Id=\"edition.ico\" SourceFile=\"edition.ico\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"edition.ico\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFiles64Folder\">
        <Directory Id=\"ZaltorFolder\" Name=\"Zaltor\">
          <Component Id=\"c_zaltor_folder\" Guid=\"${zaltor_folder_guid}\" Win64=\"yes\">
            <RemoveFolder Id=\"RemoveZaltorFolder\" On=\"uninstall\"/>
          </Component>
          <Directory Id=\"INSTALLDIR\" Name=\"${name}\">
${tree}          </Directory>
        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\"/>
    </Directory>
    <Feature Id=\"Complete\" Level=\"1\">
      <ComponentRef Id=\"c_zaltor_folder\"/>
${refs}    </Feature>
  </Product>
</Wix>
")
set(unsigned "${WORK}/${EDITION}.unsigned.msi")
file(REMOVE "${unsigned}")
# wixl takes the sources' paths relative to the folder it runs in.
execute_process(COMMAND ${WIXL} -a x64 -o "${unsigned}" "${wxs}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS "${unsigned}")
    refuse("wixl could not build the package of ${EDITION}: ${output}")
endif()

# The shortcut's application id (System.AppUserModel.ID), which groups the shell's windows
# under the shortcut on the taskbar.
set(idt "${WORK}/MsiShortcutProperty.idt")
file(WRITE "${idt}" "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\n"
                    "s72\ts72\ts255\ts255\n"
                    "MsiShortcutProperty\tMsiShortcutProperty\n"
                    "AppUserModelId\tStartMenuShortcut\t{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5\tcom.zaltor.${EDITION}\n")
execute_process(COMMAND ${MSIBUILD} "${unsigned}" -i "${idt}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    refuse("msibuild could not add the shortcut's application id: ${output}")
endif()

get_filename_component(output_folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_folder}")
if(signing)
    sign("${unsigned}" "${OUTPUT}")
    message(STATUS "msi: ${OUTPUT} (${E_DISPLAY_NAME} ${VERSION}, UpgradeCode {${upgrade_code}}), signed")
else()
    file(COPY_FILE "${unsigned}" "${OUTPUT}")
    message(STATUS "msi: ${OUTPUT} (${E_DISPLAY_NAME} ${VERSION}, UpgradeCode {${upgrade_code}}), "
                   "NOT signed: no certificate and key were given")
endif()
