# Draws an edition's icons from the one source picture, tinted with the edition's accent
# colour (the source's white becomes the accent, its black becomes white; transparency stays):
#
#   cmake -DSOURCE=<icon-source.png> -DACCENT=<#RRGGBB> [-DDEST=<installation>/icons]
#         [-DHICOLOR=<.../share/icons/hicolor> -DNAME=<icon name>] [-DICO=<file.ico>]
#         -P edition_icons.cmake
#
# DEST receives the installation's pictures: 32x32.png, 128x128.png, 128x128@2x.png,
# 256x256.png, 512x512.png and icon.png; HICOLOR receives <size>/apps/<NAME>.png at the usual
# sizes of the icon theme; ICO receives the Windows icon (16, 24, 32, 48, 64 and 256 px in one
# file). Needs ImageMagick's `convert`.
cmake_minimum_required(VERSION 3.25)

find_program(CONVERT convert)
if(NOT CONVERT)
    message(FATAL_ERROR "icons: ImageMagick's convert is missing (scripts/install-deps.sh installs it)")
endif()
if(NOT EXISTS "${SOURCE}")
    message(FATAL_ERROR "icons: the source picture '${SOURCE}' does not exist")
endif()
string(REGEX MATCH "^#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$" colour "${ACCENT}")
if(NOT colour)
    message(FATAL_ERROR "icons: '${ACCENT}' is not a colour of the form #RRGGBB")
endif()

function(draw size file)
    get_filename_component(folder "${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    execute_process(
        COMMAND ${CONVERT} "${SOURCE}" -colorspace sRGB +level-colors "white,${ACCENT}"
                -resize ${size}x${size} -strip "PNG32:${file}"
        RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "icons: convert failed for ${file}: ${error}")
    endif()
endfunction()

if(DEST)
    foreach(pair "32|32x32" "128|128x128" "256|128x128@2x" "256|256x256" "512|512x512"
                 "512|icon")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 size)
        list(GET pair 1 name)
        draw(${size} "${DEST}/${name}.png")
    endforeach()
endif()
if(HICOLOR)
    foreach(size 16 24 32 48 64 128 256 512)
        draw(${size} "${HICOLOR}/${size}x${size}/apps/${NAME}.png")
    endforeach()
endif()
if(ICO)
    get_filename_component(folder "${ICO}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    execute_process(
        COMMAND ${CONVERT} "${SOURCE}" -colorspace sRGB +level-colors "white,${ACCENT}"
                -define icon:auto-resize=256,64,48,32,24,16 -strip "${ICO}"
        RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "icons: convert failed for ${ICO}: ${error}")
    endif()
endif()
