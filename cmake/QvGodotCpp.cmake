# Which bindings the game library is built against. By default the stand-in
# engine in engine/, for the tests and the headless host. With
# QV_GODOT_CPP_DIR naming a godot-cpp checkout whose bindings were generated
# and whose static library was built (scons target=<QV_GODOT_CPP_TARGET>),
# the library is built for the real engine instead: against the checkout's
# include/, gen/include/ and gdextension/ and its library, with the defines
# that godot-cpp's own build gives that target. Tests, the host and the
# stand-in are then left out: they need the stand-in.
set(QV_GODOT_CPP_DIR "" CACHE PATH "A built godot-cpp checkout to build the library for the real engine; empty builds against the stand-in")
set(QV_GODOT_CPP_TARGET "template_release" CACHE STRING "The godot-cpp build to link: template_debug, template_release or editor")
set_property(CACHE QV_GODOT_CPP_TARGET PROPERTY STRINGS template_debug template_release editor)
set(QV_GODOT_CPP_LIBRARY "" CACHE FILEPATH "godot-cpp's static library; empty takes the one its SCons build leaves in the checkout's bin/")

if(NOT QV_GODOT_CPP_DIR)
  set(QV_ENGINE_TARGET godot-standin)
  return()
endif()

# One line that names what is missing, as it is (CMake's own error wraps its
# text); configuring stops there.
function(qv_godot_cpp_missing what)
  message(NOTICE "QV_GODOT_CPP_DIR: ${what}")
  message(FATAL_ERROR "Cannot build against the godot-cpp checkout given in QV_GODOT_CPP_DIR.")
endfunction()

get_filename_component(QV_GODOT_CPP_DIR "${QV_GODOT_CPP_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${QV_GODOT_CPP_DIR}")
  qv_godot_cpp_missing("no folder at ${QV_GODOT_CPP_DIR}")
endif()
if(NOT IS_DIRECTORY "${QV_GODOT_CPP_DIR}/include/godot_cpp")
  qv_godot_cpp_missing("${QV_GODOT_CPP_DIR} has no include/godot_cpp: not a godot-cpp checkout")
endif()
if(NOT EXISTS "${QV_GODOT_CPP_DIR}/gdextension/gdextension_interface.h")
  qv_godot_cpp_missing("${QV_GODOT_CPP_DIR} has no gdextension/gdextension_interface.h")
endif()
if(NOT IS_DIRECTORY "${QV_GODOT_CPP_DIR}/gen/include")
  qv_godot_cpp_missing("${QV_GODOT_CPP_DIR} has no gen/include: generate the bindings and build godot-cpp first (scons target=${QV_GODOT_CPP_TARGET})")
endif()
if(NOT QV_GODOT_CPP_TARGET MATCHES "^(template_debug|template_release|editor)$")
  qv_godot_cpp_missing("QV_GODOT_CPP_TARGET is ${QV_GODOT_CPP_TARGET}, not template_debug, template_release or editor")
endif()

if(QV_GODOT_CPP_LIBRARY)
  set(qv_godot_cpp_library "${QV_GODOT_CPP_LIBRARY}")
else()
  # godot-cpp names its library bin/libgodot-cpp.<platform>.<target>.<arch>.a
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" qv_arch)
  if(qv_arch MATCHES "^(x86_64|amd64)$")
    set(qv_arch x86_64)
  elseif(qv_arch MATCHES "^(aarch64|arm64)$")
    set(qv_arch arm64)
  endif()
  set(qv_godot_cpp_library "${QV_GODOT_CPP_DIR}/bin/libgodot-cpp.linux.${QV_GODOT_CPP_TARGET}.${qv_arch}.a")
endif()
if(NOT EXISTS "${qv_godot_cpp_library}")
  qv_godot_cpp_missing("no built godot-cpp library at ${qv_godot_cpp_library}: build godot-cpp first (scons target=${QV_GODOT_CPP_TARGET}) or name it with QV_GODOT_CPP_LIBRARY")
endif()

add_library(qv_godot_cpp STATIC IMPORTED GLOBAL)
set_target_properties(qv_godot_cpp PROPERTIES IMPORTED_LOCATION "${qv_godot_cpp_library}")
# godot-cpp's headers are third-party code: not held to our warnings.
target_include_directories(qv_godot_cpp SYSTEM INTERFACE
  "${QV_GODOT_CPP_DIR}/gdextension" "${QV_GODOT_CPP_DIR}/include" "${QV_GODOT_CPP_DIR}/gen/include")
# The defines godot-cpp's build gives each target; the headers differ by them.
target_compile_definitions(qv_godot_cpp INTERFACE THREADS_ENABLED)
if(NOT QV_GODOT_CPP_TARGET STREQUAL "template_release")
  target_compile_definitions(qv_godot_cpp INTERFACE HOT_RELOAD_ENABLED DEBUG_ENABLED DEBUG_METHODS_ENABLED)
endif()
if(QV_GODOT_CPP_TARGET STREQUAL "editor")
  target_compile_definitions(qv_godot_cpp INTERFACE TOOLS_ENABLED)
endif()
set(QV_ENGINE_TARGET qv_godot_cpp)
set(QV_BUILD_TESTS OFF)
set(QV_BUILD_BENCHMARKS OFF)
set(QV_BUILD_FUZZERS OFF)
message(STATUS "Building the library for the real engine against ${QV_GODOT_CPP_DIR} (${QV_GODOT_CPP_TARGET})")
