# Warnings for every target of ours. CI turns them into errors with
# CMAKE_COMPILE_WARNING_AS_ERROR; users building by hand are not forced to.
function(pageidx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # mingw-w64 GCC checks our own printf-like functions against the rules of
  # Microsoft's C runtime, which knows no %zu. The programs use mingw-w64's
  # C99 printf instead (__USE_MINGW_ANSI_STDIO), which does; the native
  # builds check every format.
  if(MINGW)
    target_compile_options(${target} PRIVATE -Wno-format)
  endif()
endfunction()
