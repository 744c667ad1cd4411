# The disks library's layers. It uses the host through the platform layer's
# files and text only: nothing of the programs, the core, or the drives a
# user names (paths and letters, which are built over it). Within it, the
# bytes of an image, their change, the containers, partition tables and
# CD-ROM images know nothing of the FAT reader: only the drive over an image
# (image_drive) and the label writer (fat_label) bring them together.
include(${CMAKE_CURRENT_LIST_DIR}/include_scan.cmake)
file(GLOB sources "${ROOT}/disks/*.h" "${ROOT}/disks/*.cpp")
set(found "")
scan_lines("${sources}"
  "^#include \"(core/|console/|windows/|tools/|platform/(posix|win32)/|platform/(console|keys|shell|result_file|defaults|settings)\\.h)")
set(below_fat ${sources})
list(FILTER below_fat INCLUDE REGEX "/(image_bytes|image_change|containers|partitions|iso_drive)\\.[^/]*$")
scan_lines("${below_fat}" "^#include \"disks/fat_")
file(GLOB platform "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp" "${ROOT}/platform/posix/*.cpp" "${ROOT}/platform/win32/*.cpp")
# The drives a user names are the one part of the platform over the disks.
list(FILTER platform EXCLUDE REGEX "/(path_drive|drive_posix|drive_win32)\\.[^/]*$")
scan_lines("${platform}" "^#include \"disks/")
fail_if_found("a layer of the disks reaches past its place")
