# cmake -DOBJDUMP=... -DLIBRARY=ZUDADAZ.dll -DDEF_FILE=ZUDADAZ.def -P CheckExports.cmake
#
# Fails unless the library exports exactly the names of the EXPORTS section
# of the .def file: nothing missing, nothing extra.
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS OBJDUMP LIBRARY DEF_FILE)
    if(NOT ${variable})
        message(FATAL_ERROR "CheckExports: ${variable} is not set")
    endif()
endforeach()

# The .def list: one name per line after EXPORTS; ';' starts a comment.
file(STRINGS ${DEF_FILE} def_lines)
set(expected)
set(in_exports FALSE)
foreach(line IN LISTS def_lines)
    string(REGEX REPLACE ";.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    elseif(line STREQUAL "EXPORTS")
        set(in_exports TRUE)
    elseif(in_exports)
        string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
        list(APPEND expected ${name})
    endif()
endforeach()

# The library's export names, from the name pointer table of its export directory.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "CheckExports: ${OBJDUMP} -p ${LIBRARY} failed (${result})")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
# One name per table line; the brackets go before the text becomes a list.
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]+([A-Za-z_][A-Za-z0-9_@]*)[^\n]*\n" "\\1;" actual "${CMAKE_MATCH_1}")

list(SORT expected)
list(SORT actual)
set(missing ${expected})
set(extra ${actual})
if(actual)
    list(REMOVE_ITEM missing ${actual})
endif()
if(expected)
    list(REMOVE_ITEM extra ${expected})
endif()
list(LENGTH expected expected_count)
if(missing OR extra OR NOT expected_count)
    message(FATAL_ERROR "CheckExports: ${LIBRARY} does not export exactly ${DEF_FILE}\n"
                        "  missing: ${missing}\n  extra: ${extra}")
endif()
message(STATUS "CheckExports: ${expected_count} exports, as listed")
