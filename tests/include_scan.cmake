# The scan shared by the layering checks (cmake -P scripts): the lines of
# source files that match a pattern, gathered into `found` as
# "file: line", and one failure that lists them all.

# Appends to the caller's `found` every line of the files in `sources` that
# matches `pattern`.
function(scan_lines sources pattern)
  set(lines_found ${found})
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "${pattern}")
    foreach(line ${lines})
      list(APPEND lines_found "${source}: ${line}")
    endforeach()
  endforeach()
  set(found ${lines_found} PARENT_SCOPE)
endfunction()

# Stops the script with `message` and the lines found, if there are any.
function(fail_if_found message)
  if(found)
    string(REPLACE ";" "\n" lines "${found}")
    message(FATAL_ERROR "${message}:\n${lines}")
  endif()
endfunction()
