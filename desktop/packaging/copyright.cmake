# Writes the package's machine-readable copyright file: the template with the
# program's own paragraph, and for each font a paragraph whose holders are
# read from the licence text its npm package ships, that licence text itself
# (the SIL Open Font License 1.1, one text for every font), and the font
# packages with their versions from the lock file.
#
#   cmake -DTEMPLATE=<copyright.in> -DOUT=<file> -DPRODUCT_NAME=... -DMAINTAINER=...
#         -DLOCK=<package-lock.json> "-DLICENCES=<Face>-OFL.txt;..." -P copyright.cmake
foreach(var TEMPLATE OUT PRODUCT_NAME MAINTAINER LOCK LICENCES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "copyright.cmake needs -D${var}=...")
  endif()
endforeach()

# The text as the lines of a field's value: each line indented by one blank,
# an empty line as " .".
function(as_field_lines out text)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}\n")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  while(text MATCHES "\n \n")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
  endwhile()
  string(REGEX REPLACE "\n $" "\n ." text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${LOCK} lock)
string(JSON count LENGTH "${lock}" packages)
set(FONT_PACKAGES "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON path MEMBER "${lock}" packages ${i})
  if(path MATCHES "^node_modules/(.+)$")
    string(JSON version GET "${lock}" packages ${path} version)
    string(APPEND FONT_PACKAGES "  ${CMAKE_MATCH_1} ${version}\n")
  endif()
endforeach()
if(FONT_PACKAGES STREQUAL "")
  message(FATAL_ERROR "${LOCK} names no package")
endif()
string(REGEX REPLACE "\n$" "" FONT_PACKAGES "${FONT_PACKAGES}")

set(FONT_PARAGRAPHS "")
set(licence_text "")
foreach(licence IN LISTS LICENCES)
  get_filename_component(name ${licence} NAME)
  if(NOT name MATCHES "^(.+)-OFL\\.txt$")
    message(FATAL_ERROR "${licence}: not a font's licence text (<Face>-OFL.txt)")
  endif()
  set(face ${CMAKE_MATCH_1})
  file(READ ${licence} text)
  string(REPLACE "\r" "" text "${text}")
  # The first line is the font's copyright notice, the rest the licence.
  string(FIND "${text}" "\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "${licence} has no licence after its notice")
  endif()
  string(SUBSTRING "${text}" 0 ${end} notice)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 body)
  string(REGEX REPLACE "^\n+" "" body "${body}")
  if(NOT body MATCHES "SIL OPEN FONT LICENSE Version 1\\.1")
    message(FATAL_ERROR "${licence} is not the SIL Open Font License 1.1")
  endif()
  if(licence_text STREQUAL "")
    set(licence_text "${body}")
  elseif(NOT body STREQUAL licence_text)
    message(FATAL_ERROR "${licence} differs from the other fonts' licence text")
  endif()
  # The notice may state one holder several times, once for each file.
  string(REGEX MATCHALL "Copyright [0-9][^()]*\\([^)]*\\)" statements "${notice}")
  list(TRANSFORM statements REPLACE "^Copyright " "")
  list(REMOVE_DUPLICATES statements)
  if(NOT statements)
    message(FATAL_ERROR "${licence} states no copyright holder")
  endif()
  list(JOIN statements "\n " holders)
  string(APPEND FONT_PARAGRAPHS "\nFiles: app/fonts/${face}*\nCopyright: ${holders}\nLicense: OFL-1.1\n")
endforeach()
as_field_lines(OFL_TEXT "${licence_text}")

configure_file(${TEMPLATE} ${OUT} @ONLY)
