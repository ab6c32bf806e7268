# Writes what the key table (keys.tsv) is the source of, at build time:
#   cmake -DKEYS=keys.tsv -DOUT=file -DWHAT=man -DIN=tablitsa.1.in
#         -DVERSION=x.y.z -DHIVE_DIR=/var/lib/tablitsa -P KeyTable.cmake
#     the manual page: IN with @KEYS@ as one .TP entry per line of the table,
#     @VERSION@ and @HIVE_DIR@ filled in;
#   cmake -DKEYS=keys.tsv -DOUT=file -DWHAT=help -P KeyTable.cmake
#     a C++ header holding the key lines of `tablitsa --help`.
cmake_minimum_required(VERSION 3.25)

foreach(required KEYS OUT WHAT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "KeyTable.cmake: ${required} is not set")
    endif()
endforeach()

# Reads the table into the lists key_names, key_english, key_russian.
file(STRINGS "${KEYS}" table_lines ENCODING UTF-8)
set(key_names)
set(key_english)
set(key_russian)
set(line_number 0)
foreach(line IN LISTS table_lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    # A semicolon would split a field, as CMake's lists are separated by it.
    if(line MATCHES ";")
        message(FATAL_ERROR "${KEYS}:${line_number}: a semicolon, which the table may not hold")
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 3)
        message(FATAL_ERROR "${KEYS}:${line_number}: expected 3 tab-separated fields, got ${field_count}")
    endif()
    list(GET fields 0 names)
    list(GET fields 1 english)
    list(GET fields 2 russian)
    list(APPEND key_names "${names}")
    list(APPEND key_english "${english}")
    list(APPEND key_russian "${russian}")
endforeach()
list(LENGTH key_names key_count)
if(key_count EQUAL 0)
    message(FATAL_ERROR "${KEYS}: no keys")
endif()
math(EXPR last_key "${key_count} - 1")

if(WHAT STREQUAL "man")
    set(KEYS_ROFF "")
    foreach(i RANGE ${last_key})
        list(GET key_names ${i} names)
        list(GET key_english ${i} english)
        string(REPLACE "«" "\\(Fo" english "${english}")
        string(REPLACE "»" "\\(Fc" english "${english}")
        string(APPEND KEYS_ROFF ".TP\n.B ${names}\n${english}\n")
    endforeach()
    string(REGEX REPLACE "\n$" "" KEYS_ROFF "${KEYS_ROFF}")
    file(READ "${IN}" page)
    string(REPLACE "@KEYS@" "${KEYS_ROFF}" page "${page}")
    string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
    string(REPLACE "@HIVE_DIR@" "${HIVE_DIR}" page "${page}")
    set(text "${page}")
elseif(WHAT STREQUAL "help")
    # The keys in a column as wide as the widest, plus two spaces.
    set(width 0)
    foreach(names IN LISTS key_names)
        string(LENGTH "${names}" length)
        if(length GREATER width)
            set(width ${length})
        endif()
    endforeach()
    set(lines "")
    foreach(i RANGE ${last_key})
        list(GET key_names ${i} names)
        list(GET key_russian ${i} russian)
        string(LENGTH "${names}" length)
        math(EXPR padding "${width} - ${length} + 2")
        string(REPEAT " " ${padding} spaces)
        string(APPEND lines "  ${names}${spaces}${russian}\n")
    endforeach()
    set(text "// Written by the build from packaging/keys.tsv: edit the table, not this.
#pragma once

#include <string_view>

namespace tablitsa {

// The lines of the help's keys section, one a key binding.
inline constexpr std::string_view kHelpKeyLines = R\"keys(${lines})keys\";

}  // namespace tablitsa
")
else()
    message(FATAL_ERROR "KeyTable.cmake: WHAT is man or help, not ${WHAT}")
endif()

file(WRITE "${OUT}" "${text}")
