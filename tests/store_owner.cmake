# The open database (core/store/database.*) is the one owner of a database's
# files: nothing else in the store opens, reads or writes a file itself, or
# makes a path of the database, so that every byte goes through its journal
# and every failure through its account of the command.
file(GLOB sources "${ROOT}/core/store/*.h" "${ROOT}/core/store/*.cpp")
set(found "")
foreach(source ${sources})
  get_filename_component(name "${source}" NAME_WE)
  if(name STREQUAL "database")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX
       "std::FILE|fopen|fseek|fwrite|fread|fclose|databaseFile\\(|platform::File[^a-zA-Z]|openFile\\(|removeFile\\(|replaceFile\\(|#include \"platform/(files?|journal)\\.h\"")
  foreach(line ${lines})
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the store reaches a database's files past the open database:\n${found}")
endif()
