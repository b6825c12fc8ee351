# Copies the page tests and their package list into OUT and installs the
# packages there, so that nothing is written beside the sources.
#
#   cmake -DSOURCE=<tests/page> -DOUT=<run folder> -DNPM=<npm> -P prepare.cmake
foreach(var SOURCE OUT NPM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "prepare.cmake needs -D${var}=...")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT})
file(GLOB files ${SOURCE}/*.js ${SOURCE}/package.json ${SOURCE}/package-lock.json)
file(COPY ${files} DESTINATION ${OUT})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${OUT}")
endif()
