# qv_flatbuffers_schema(<target> <schema.fbs>...): compiles the schemas with
# flatc at build time into an interface library that exposes the generated
# headers as system includes.
function(qv_flatbuffers_schema target)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(headers "")
  foreach(schema IN LISTS ARGN)
    get_filename_component(abs "${schema}" ABSOLUTE)
    get_filename_component(stem "${schema}" NAME_WE)
    set(header "${out_dir}/${stem}_generated.h")
    add_custom_command(
      OUTPUT "${header}"
      COMMAND "${FLATC_EXECUTABLE}" --cpp
              -o "${out_dir}" "${abs}"
      DEPENDS "${abs}" "${FLATC_EXECUTABLE}"
      COMMENT "flatc ${stem}.fbs"
      VERBATIM)
    list(APPEND headers "${header}")
  endforeach()
  add_custom_target(${target}_generate DEPENDS ${headers})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} SYSTEM INTERFACE "${out_dir}")
  target_include_directories(${target} SYSTEM INTERFACE "${FLATBUFFERS_INCLUDE_DIR}")
endfunction()
