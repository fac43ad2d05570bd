# Makes the delay-import library OUTPUT of LIBRARY.dll from MinGW-w64's import library
# IMPORT_LIB: its __imp_ symbols name the exports, written as a definition file for dlltool.
# Run by zaltor_delay_load (cmake/delay_load.cmake) with cmake -P.
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
list(TRANSFORM imports REPLACE " I __imp_" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
if(NOT imports)
    message(FATAL_ERROR "${IMPORT_LIB} names no export")
endif()
list(JOIN imports "\n" exports)
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(definition ${folder}/${LIBRARY}.def)
file(WRITE ${definition} "LIBRARY ${LIBRARY}.dll\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${definition} --dllname ${LIBRARY}.dll
                        --output-delaylib ${OUTPUT}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${LIBRARY}: ${errors}")
endif()
