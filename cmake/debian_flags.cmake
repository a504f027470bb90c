# PAGEIDX_DEBIAN_FLAGS (the deb-package preset): both programs built with
# the flags that Debian builds its packages with, as dpkg-buildflags gives
# them, with every hardening feature on: -D_FORTIFY_SOURCE, the stack
# protector, -z relro and -z now; PIE is the compiler's default there.
option(PAGEIDX_DEBIAN_FLAGS
  "Build with Debian's hardening flags, from dpkg-buildflags (the .deb)" OFF)
if(PAGEIDX_DEBIAN_FLAGS)
  find_program(PAGEIDX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT PAGEIDX_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found (Debian: dpkg-dev): it "
      "gives the flags of the .deb's build")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${PAGEIDX_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
  if(PAGEIDX_STATIC_RUNTIME)
    message(FATAL_ERROR "PAGEIDX_DEBIAN_FLAGS builds the .deb, whose "
      "programs link dynamically: PAGEIDX_STATIC_RUNTIME must be OFF")
  endif()
endif()
