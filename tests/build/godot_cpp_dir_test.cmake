# Configures the project against fake godot-cpp checkouts in a fresh folder:
# each incomplete one must stop the configure with the one line that names
# what it lacks; a complete one must configure, with the library linked to
# its godot-cpp library.
# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -P godot_cpp_dir_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(release_lib "bin/libgodot-cpp.linux.template_release.x86_64.a")
set(debug_lib "bin/libgodot-cpp.linux.template_debug.x86_64.a")

# Makes a checkout with the given folders and files.
function(make_checkout dir)
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "/$")
      file(MAKE_DIRECTORY "${dir}/${entry}")
    else()
      file(WRITE "${dir}/${entry}" "")
    endif()
  endforeach()
endfunction()

set(failures 0)
# Configures against the checkout; expects the configure to succeed or not
# and a line of its output to match the pattern.
function(expect_configure name ok pattern)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build_${name}" -G Ninja
      "-DQV_GODOT_CPP_DIR=${WORK_DIR}/${name}" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  string(REPLACE "\n" ";" lines "${all}")
  set(matched FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      set(matched TRUE)
    endif()
  endforeach()
  if(ok AND NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: the configure failed:\n${all}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT ok AND rc EQUAL 0)
    message(SEND_ERROR "${name}: the configure succeeded")
    math(EXPR failures "${failures} + 1")
  elseif(NOT matched)
    message(SEND_ERROR "${name}: no line matches '${pattern}' in:\n${all}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(headers include/godot_cpp/ gdextension/gdextension_interface.h)

make_checkout("${WORK_DIR}/no_gen" ${headers} "${release_lib}")
expect_configure(no_gen FALSE "^QV_GODOT_CPP_DIR: .*/no_gen has no gen/include")

make_checkout("${WORK_DIR}/no_library" ${headers} gen/include/)
expect_configure(no_library FALSE "^QV_GODOT_CPP_DIR: no built godot-cpp library at .*/no_library/${release_lib}")

make_checkout("${WORK_DIR}/release_only" ${headers} gen/include/ "${release_lib}")
expect_configure(release_only FALSE "^QV_GODOT_CPP_DIR: no built godot-cpp library at .*/release_only/${debug_lib}"
  -DQV_GODOT_CPP_TARGET=template_debug)

make_checkout("${WORK_DIR}/not_godot_cpp" gen/include/ "${release_lib}")
expect_configure(not_godot_cpp FALSE "^QV_GODOT_CPP_DIR: .*/not_godot_cpp has no include/godot_cpp")

make_checkout("${WORK_DIR}/complete" ${headers} gen/include/ "${release_lib}")
expect_configure(complete TRUE "Building the library for the real engine against .*/complete")
if(EXISTS "${WORK_DIR}/build_complete/build.ninja")
  file(READ "${WORK_DIR}/build_complete/build.ninja" ninja)
  string(FIND "${ninja}" "${WORK_DIR}/complete/${release_lib}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "complete: the library does not link ${release_lib}")
    math(EXPR failures "${failures} + 1")
  endif()
  if(EXISTS "${WORK_DIR}/build_complete/engine")
    message(SEND_ERROR "complete: the stand-in is built as well")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

if(failures EQUAL 0)
  file(REMOVE_RECURSE "${WORK_DIR}")
endif()
