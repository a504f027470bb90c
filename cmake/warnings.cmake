# Warnings for every target of ours. CI turns them into errors with
# CMAKE_COMPILE_WARNING_AS_ERROR; users building by hand are not forced to.
function(pageidx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
