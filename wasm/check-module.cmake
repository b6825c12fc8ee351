# Refuses a linked module that a plain WebAssembly engine could not take as it
# is: run as `cmake -DMODULE=... -DOUTPUT=... -DOBJDUMP=... -DVALIDATE=...
# -DINITIAL_PAGES=... -P check-module.cmake`. Only a module that passes is
# copied to OUTPUT, so a failed check fails every later build too.
foreach(var MODULE OUTPUT OBJDUMP VALIDATE INITIAL_PAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-module.cmake needs -D${var}=...")
  endif()
endforeach()

set(problems "")

# The instruction set: the core one plus sign-extension, non-trapping
# float-to-int and bulk-memory; wabt enables more by default.
execute_process(
  COMMAND ${VALIDATE} --disable-simd --disable-multi-value --disable-reference-types
          --disable-mutable-globals ${MODULE}
  RESULT_VARIABLE validate_result OUTPUT_VARIABLE validate_output ERROR_VARIABLE validate_output)
if(NOT validate_result EQUAL 0)
  string(APPEND problems "\n  uses an instruction or feature beyond the allowed ones:\n${validate_output}")
endif()

execute_process(COMMAND ${OBJDUMP} -x ${MODULE}
  RESULT_VARIABLE dump_result OUTPUT_VARIABLE details ERROR_VARIABLE dump_error)
if(NOT dump_result EQUAL 0)
  message(FATAL_ERROR "wasm-objdump could not read ${MODULE}: ${dump_error}")
endif()

if(details MATCHES "\nImport\\[")
  string(REGEX MATCH "\nImport\\[[0-9]+\\]:\n( - [^\n]*\n)*" imports "${details}")
  string(APPEND problems "\n  imports something (it must run with an empty import object):${imports}")
endif()
if(details MATCHES "\nStart:")
  string(APPEND problems "\n  has a start function (instantiation must run no code)")
endif()
if(NOT details MATCHES "\nMemory\\[1\\]:\n - memory\\[0\\] pages: initial=([0-9]+)\n")
  string(REGEX MATCH "\nMemory\\[[0-9]+\\]:\n( - [^\n]*\n)+" memory "${details}")
  string(APPEND problems "\n  must have one memory of ${INITIAL_PAGES} pages with no maximum, not shared; has:${memory}")
elseif(NOT CMAKE_MATCH_1 EQUAL INITIAL_PAGES)
  string(APPEND problems "\n  starts with ${CMAKE_MATCH_1} pages of memory instead of ${INITIAL_PAGES}")
endif()

# Exports are called without any start-up code having run, so there must be
# no constructors waiting for it (the linker leaves the function out when
# nothing calls it).
execute_process(COMMAND ${OBJDUMP} -d ${MODULE} OUTPUT_VARIABLE code)
if(code MATCHES "<__wasm_call_ctors>:\n" AND
   NOT code MATCHES "<__wasm_call_ctors>:\n [0-9a-f]+: 0b +\\| end\n")
  string(APPEND problems "\n  has static constructors, which no export would run")
endif()

if(problems)
  message(FATAL_ERROR "The fingerprint module ${MODULE} is not fit to ship:${problems}")
endif()
file(COPY_FILE ${MODULE} ${OUTPUT})
