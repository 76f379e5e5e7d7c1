# Applies the sanitizers named by QV_SANITIZE to every target of the build, so
# that the engine stand-in, the host, the extension and the tests share one
# runtime.
if(QV_SANITIZE)
  string(REPLACE "," ";" _qv_sanitizers "${QV_SANITIZE}")
  set(_qv_flags "")
  foreach(s IN LISTS _qv_sanitizers)
    list(APPEND _qv_flags "-fsanitize=${s}")
  endforeach()
  list(APPEND _qv_flags -fno-omit-frame-pointer)
  if("undefined" IN_LIST _qv_sanitizers)
    list(APPEND _qv_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_qv_flags})
  add_link_options(${_qv_flags})
endif()
