# Builds real-mode MS-DOS programs with the machine's own GNU compiler:
# g++ -m16 emits 32-bit code with operand and address size prefixes that
# runs on any 386 in real mode. Freestanding: no C library, no libgcc (its
# 32-bit code is wrong in 16-bit mode), no exceptions, no RTTI; the start-up
# code, the memory functions and the linker script are the project's own
# (platform/dos/). Debian: g++ and g++-multilib, whose 32-bit headers the
# freestanding C++ headers need.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing can be linked before the start-up code exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -march=i386: the default 32-bit target emits CMOV and other later
# instructions, on which DOSBox hangs and a 386 faults. No position
# independence and no stack protector: neither has run-time support here.
# The stack needs no more than 4-byte alignment, which saves code.
set(PAGEIDX_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-pie -fno-pic \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${PAGEIDX_DOS_FLAGS} -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-m16 -nostdlib -nostartfiles -static -no-pie -Wl,--gc-sections \
-Wl,--no-warn-rwx-segments -Wl,--build-id=none")


# The project builds its DOS programs, and nothing else, with this file.
set(PAGEIDX_DOS ON CACHE BOOL "Build the MS-DOS programs" FORCE)
