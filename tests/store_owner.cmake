# The open database (core/store/database.*) is the one owner of a database's
# files: nothing else in the store opens, reads or writes a file itself, or
# makes a path of the database, so that every byte goes through its journal
# and every failure through its account of the command.
include(${CMAKE_CURRENT_LIST_DIR}/include_scan.cmake)
file(GLOB sources "${ROOT}/core/store/*.h" "${ROOT}/core/store/*.cpp")
list(FILTER sources EXCLUDE REGEX "/database\\.[^/]*$")
set(found "")
scan_lines("${sources}"
  "std::FILE|fopen|fseek|fwrite|fread|fclose|databaseFile\\(|platform::File[^a-zA-Z]|openFile\\(|removeFile\\(|replaceFile\\(|#include \"platform/(files?|journal)\\.h\"")
fail_if_found("the store reaches a database's files past the open database")
