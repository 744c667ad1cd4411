# The disks library's layers. It uses the host through the platform layer's
# files and text only: nothing of the programs, the core, or the drives a
# user names (paths and letters, which are built over it). Within it, the
# bytes of an image, their change, the containers, partition tables and
# CD-ROM images know nothing of the FAT reader: only the drive over an image
# (image_drive) and the label writer (fat_label) bring them together.
file(GLOB sources "${ROOT}/disks/*.h" "${ROOT}/disks/*.cpp")
set(found "")
foreach(source ${sources})
  get_filename_component(name "${source}" NAME_WE)
  file(STRINGS "${source}" lines REGEX
       "^#include \"(core/|console/|windows/|tools/|platform/(posix|win32)/|platform/(console|keys|shell|result_file|defaults|settings)\\.h)")
  foreach(line ${lines})
    list(APPEND found "${source}: ${line}")
  endforeach()
  if(name MATCHES "^(image_bytes|image_change|containers|partitions|iso_drive)$")
    file(STRINGS "${source}" lines REGEX "^#include \"disks/fat_")
    foreach(line ${lines})
      list(APPEND found "${source}: ${line}")
    endforeach()
  endif()
endforeach()
file(GLOB platform "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp" "${ROOT}/platform/posix/*.cpp" "${ROOT}/platform/win32/*.cpp")
foreach(source ${platform})
  get_filename_component(name "${source}" NAME_WE)
  # The drives a user names are the one part of the platform over the disks.
  if(name MATCHES "^(path_drive|drive_posix|drive_win32)$")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "^#include \"disks/")
  foreach(line ${lines})
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "a layer of the disks reaches past its place:\n${found}")
endif()
