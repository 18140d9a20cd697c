# Client code for Wayland protocols, made by wayland-scanner from their XML: Debian's
# wayland-protocols, or the project's own (platform/protocols/).
enable_language(C)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

# kelmora_wayland_protocol(TARGET XML...): a static library with each protocol's client
# code, and its headers on the include path of whatever links it. An XML path is
# wayland-protocols' (e.g. stable/xdg-shell/xdg-shell.xml) unless it is absolute. Each
# library has a directory of its own, so two may make the same protocol's code.
function(kelmora_wayland_protocol target)
  set(dir ${PROJECT_BINARY_DIR}/generated/wayland/${target})
  set(sources)
  foreach(xml ${ARGN})
    if(IS_ABSOLUTE ${xml})
      set(path ${xml})
    else()
      set(path ${WAYLAND_PROTOCOLS_DIR}/${xml})
    endif()
    get_filename_component(name ${path} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${name}-client-protocol.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${WAYLAND_SCANNER} client-header ${path} ${dir}/${name}-client-protocol.h
      DEPENDS ${path} VERBATIM)
    add_custom_command(OUTPUT ${dir}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${WAYLAND_SCANNER} private-code ${path} ${dir}/${name}-protocol.c
      DEPENDS ${path} VERBATIM)
    list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
