# One switch for the whole build, so the library, tests and their runtimes agree.
if(NVX_SANITIZE)
  set(nvx_san_flags -fsanitize=${NVX_SANITIZE} -fno-omit-frame-pointer -g)
  if(NVX_SANITIZE MATCHES "undefined")
    list(APPEND nvx_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${nvx_san_flags})
  add_link_options(-fsanitize=${NVX_SANITIZE})
endif()
