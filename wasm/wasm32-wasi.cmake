# Cross-compiles for 32-bit WebAssembly with Debian's clang-16, lld-16,
# wasi-libc and libc++ for wasm32.
#
# The module must run in any engine that has the core instruction set plus
# sign-extension, non-trapping float-to-int and bulk-memory, so the CPU is
# pinned to MVP with exactly those three added. Include paths are spelled out
# so that no header of the build machine's own libc can leak in.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

set(wasi_include /usr/include/wasm32-wasi)
set(libcxx_include /usr/lib/llvm-16/include/wasm32-wasi/c++/v1)

set(cpu "-mcpu=mvp -msign-ext -mnontrapping-fptoint -mbulk-memory")
set(CMAKE_C_FLAGS_INIT "${cpu} -nostdlibinc -isystem ${wasi_include}")
set(CMAKE_CXX_FLAGS_INIT
    "${cpu} -nostdlibinc -isystem ${libcxx_include} -isystem ${wasi_include} -fno-exceptions -fno-rtti")
# The compile flags reach the link line too, where the include ones mean nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L/usr/lib/wasm32-wasi -Wno-unused-command-line-argument")

# The compiler checks cannot run a wasm program; a library is enough.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
