# qv_add_subdirectories([EXCEPT <name>...]): adds every folder below the
# current one that has a CMakeLists.txt, so that an area adds itself.
function(qv_add_subdirectories)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(dir IN LISTS dirs)
    get_filename_component(name "${dir}" NAME)
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt" AND NOT name IN_LIST A_EXCEPT)
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()
