# Cross-builds 64-bit Windows executables with mingw-w64 (Debian:
# g++-mingw-w64-x86-64-posix), and runs them under wine (Debian: wine64)
# wherever CMake runs a target: the tests and their discovery.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAGEIDX_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has std::thread, which the tests use.
# GoogleTest's build enables C as well.
set(CMAKE_C_COMPILER ${PAGEIDX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAGEIDX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PAGEIDX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 tree only; programs that run
# during the build come from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PAGEIDX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw-w64's own printf family, which follows C99 (%zu and the like) on every
# Windows version, rather than that of the old system C runtime.
set(CMAKE_CXX_FLAGS_INIT -D__USE_MINGW_ANSI_STDIO=1)

# Every executable carries its C++ runtime, libgcc and winpthreads inside, so
# that each .exe runs alone, with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# wine64 lives outside PATH on Debian; /usr/bin/wine is a wrapper that picks
# it. The wine prefix (its C: drive and registry) is kept in the build tree,
# so that a build never touches ~/.wine and a fresh build starts clean.
# WINEDEBUG=-all keeps wine's own chatter off the standard error the tests
# compare. wine stores a Windows name on this machine's file system in the
# locale's character set, so a locale in UTF-8 lets the tests use names in
# any script, as Windows does; in the C locale only ASCII names can be made.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PAGEIDX_WINE NAMES wine64 wine PATHS /usr/lib/wine
               NO_CMAKE_FIND_ROOT_PATH)
  if(PAGEIDX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all LC_ALL=C.UTF-8
        ${PAGEIDX_WINE})
  endif()
endif()
