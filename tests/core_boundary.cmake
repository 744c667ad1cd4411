# The core includes nothing of the console program: not its folder, not the
# console part of the platform layer (the terminal, keys, result file and
# command interpreter). The linker checks the calls (mox_core_alone); this
# checks the headers, whose inline parts the linker never sees.
file(GLOB_RECURSE sources "${ROOT}/core/*.h" "${ROOT}/core/*.cpp")
set(found "")
foreach(source ${sources})
  file(STRINGS "${source}" lines REGEX "^#include \"(console/|platform/(console|keys|shell|result_file)\\.h)")
  foreach(line ${lines})
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the core reaches into the console program:\n${found}")
endif()
