# The client code of the wlroots virtual-pointer protocol, from the XML beside
# this file, for what moves a Wayland compositor's pointer: the tests'
# virtual_pointer tool and the judgement benchmark.
enable_language(C) # wayland-scanner's glue code is C
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIRTUAL_POINTER_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
set(virtual_pointer_xml ${CMAKE_CURRENT_LIST_DIR}/wlr-virtual-pointer-unstable-v1.xml)
set(virtual_pointer_gen ${CMAKE_BINARY_DIR}/wayland-protocols)
add_custom_command(
  OUTPUT ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-client-protocol.h
         ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${virtual_pointer_gen}
  COMMAND ${WAYLAND_SCANNER} client-header ${virtual_pointer_xml}
          ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${virtual_pointer_xml}
          ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-protocol.c
  DEPENDS ${virtual_pointer_xml})
add_library(wlr_virtual_pointer STATIC
  ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  ${virtual_pointer_gen}/wlr-virtual-pointer-unstable-v1-protocol.c)
target_include_directories(wlr_virtual_pointer PUBLIC ${virtual_pointer_gen})
target_link_libraries(wlr_virtual_pointer PUBLIC PkgConfig::VIRTUAL_POINTER_WAYLAND)
set_target_properties(wlr_virtual_pointer PROPERTIES AUTOMOC OFF)
