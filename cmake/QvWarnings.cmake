# Warnings for the project's own targets. Third-party headers come in as
# system includes, so they are not held to these.
add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2)
# GCC 12 reports impossible overlaps inside std::string's own copies once it
# inlines them at -O3 (a false positive of that release, gone in GCC 13): the
# warning stays on but does not stop the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qv_warnings INTERFACE -Wno-error=restrict)
endif()
# At -O3 GCC 12 also flags null dereferences inside libstdc++'s own stream
# buffers; the optimised builds that check the project's code for them are the
# -O2 ones (ThreadSanitizer), so the release build only warns.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(qv_warnings INTERFACE -Wno-error=null-dereference)
endif()
