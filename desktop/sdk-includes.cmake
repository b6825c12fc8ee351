# Fails when a desktop source includes a header of the SDK that is not part
# of its public surface (LUMEK_SDK_PUBLIC_HEADERS in sdk/CMakeLists.txt).
#
#   cmake -DSOURCES=<;-list> -DPUBLIC=<;-list> -DSTAMP=<file> -P sdk-includes.cmake
cmake_minimum_required(VERSION 3.25)
set(sdk_folders analysis audio base64 fingerprint os)
set(refused)
foreach(source IN LISTS SOURCES)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" first "${header}")
    if((header STREQUAL "result.hpp" OR first IN_LIST sdk_folders) AND NOT header IN_LIST PUBLIC)
      list(APPEND refused "${source}: ${header}")
    endif()
  endforeach()
endforeach()
if(refused)
  list(JOIN refused "\n  " text)
  message(FATAL_ERROR "these includes reach inside the SDK:\n  ${text}")
endif()
file(WRITE ${STAMP} "")
