# Turns the two npm font packages into the files the page refers to:
# fonts/Archivo.ttf (weight and width axes), fonts/JetBrainsMono.ttf (weight
# axis) and each font's licence text beside it.
#
#   cmake -DPACKAGES=<node_modules> -DOUT=<fonts dir> -DWOFF2_DECOMPRESS=<tool>
#         -DWORK=<scratch dir> -P unpack-fonts.cmake
foreach(var PACKAGES OUT WOFF2_DECOMPRESS WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "unpack-fonts.cmake needs -D${var}=...")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT} ${WORK})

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
  file(COPY_FILE ${source}/LICENSE ${OUT}/${name}-OFL.txt)
endfunction()

# The "wdth" files of the variable package carry both axes; the "wght" ones
# only the weight.
unpack_font(archivo archivo-latin-wdth-normal Archivo)
unpack_font(jetbrains-mono jetbrains-mono-latin-wght-normal JetBrainsMono)
