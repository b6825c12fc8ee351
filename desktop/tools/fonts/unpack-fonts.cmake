# Turns the two npm font packages into the files the page refers to:
# fonts/Archivo.ttf (weight and width axes), fonts/JetBrainsMono.ttf (weight
# axis), one file more for each further subset of theirs, and each font's
# licence text beside it.
#
#   cmake -DPACKAGES=<node_modules> -DOUT=<fonts dir> -DWOFF2_DECOMPRESS=<tool>
#         -DWORK=<scratch dir> "-DARCHIVO_SUBSETS=latin-ext;..."
#         "-DJETBRAINS_MONO_SUBSETS=latin-ext;..." -P unpack-fonts.cmake
foreach(var PACKAGES OUT WOFF2_DECOMPRESS WORK ARCHIVO_SUBSETS JETBRAINS_MONO_SUBSETS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "unpack-fonts.cmake needs -D${var}=...")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT} ${WORK})

# unpack_font(PACKAGE FILE NAME): files/FILE.woff2 of the package as NAME.ttf.
function(unpack_font package woff2 name)
  set(source ${PACKAGES}/@fontsource-variable/${package})
  if(NOT EXISTS ${source}/files/${woff2}.woff2)
    message(FATAL_ERROR "${source}/files/${woff2}.woff2 is missing: has the package changed its layout?")
  endif()
  # woff2_decompress writes its result beside its input, with .ttf in place
  # of .woff2, so it works on a copy in the scratch folder.
  file(COPY ${source}/files/${woff2}.woff2 DESTINATION ${WORK})
  execute_process(COMMAND ${WOFF2_DECOMPRESS} ${WORK}/${woff2}.woff2 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/${woff2}.ttf)
    message(FATAL_ERROR "woff2_decompress failed on ${woff2}.woff2")
  endif()
  file(COPY_FILE ${WORK}/${woff2}.ttf ${OUT}/${name}.ttf)
endfunction()

# The packages split each face into subsets by script. A variable font's
# subsets cannot be merged without losing their variations, so each subset is
# a file of its own, which the page declares with the characters it covers:
# the Latin one under the face's plain name, the others under NAME-SUBSET.
# The "wdth" files of Archivo carry both of its axes; the "wght" ones only
# the weight. Archivo has no Cyrillic or Greek.
function(unpack_face package axes name)
  unpack_font(${package} ${package}-latin-${axes}-normal ${name})
  foreach(subset IN LISTS ARGN)
    unpack_font(${package} ${package}-${subset}-${axes}-normal ${name}-${subset})
  endforeach()
  file(COPY_FILE ${PACKAGES}/@fontsource-variable/${package}/LICENSE ${OUT}/${name}-OFL.txt)
endfunction()

unpack_face(archivo wdth Archivo ${ARCHIVO_SUBSETS})
unpack_face(jetbrains-mono wght JetBrainsMono ${JETBRAINS_MONO_SUBSETS})
