# The core includes nothing of the console program: not its folder, not the
# console part of the platform layer (the terminal, keys, result file and
# command interpreter). The linker checks the calls (mox_core_alone); this
# checks the headers, whose inline parts the linker never sees.
include(${CMAKE_CURRENT_LIST_DIR}/include_scan.cmake)
file(GLOB_RECURSE sources "${ROOT}/core/*.h" "${ROOT}/core/*.cpp")
set(found "")
scan_lines("${sources}" "^#include \"(console/|platform/(console|keys|shell|result_file)\\.h)")
fail_if_found("the core reaches into the console program")
