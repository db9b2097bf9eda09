# Cross-compiles rpjson for 64-bit Windows with Debian's MinGW-w64 (the
# posix-threads compilers of g++-mingw-w64-x86-64-posix, windres from
# binutils-mingw-w64-x86-64) and runs what it builds under Wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# scripts/windows-test.sh does that, builds and runs the test suite.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RPJSON_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RPJSON_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RPJSON_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RPJSON_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only: the host's
# /usr/include would bring glibc's headers into the Windows build. rapidjson
# and Boost, which are header-only and the same for every target, are
# reached through a folder of links (cmake/RpjsonDependencies.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${RPJSON_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) is linked into each
# module, so the DLL and the programs that load it need no runtime DLLs
# beside them. Exceptions still cross from the DLL to its host: 64-bit
# MinGW unwinds through the system's table-based unwinder, and libstdc++
# matches exception types across modules by name.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest (and gtest_discover_tests) runs every program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-emulator.sh")
