# Client code of the Wayland protocols that move a compositor's pointer for
# the tests' virtual_pointer tool and the judgement benchmark, made by
# wayland-scanner: wlroots' virtual pointer, from the XML beside this file
# (Debian packages no wlr-protocols), here; KWin's fake input, from
# plasma-wayland-protocols, where the tests ask for it.
enable_language(C) # wayland-scanner's glue code is C
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIRTUAL_POINTER_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

# wayland_client_protocol(TARGET XML): a static library TARGET with XML's
# client header (named after XML, "-client-protocol.h") and glue code.
function(wayland_client_protocol target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(gen ${CMAKE_BINARY_DIR}/wayland-protocols)
  add_custom_command(
    OUTPUT ${gen}/${name}-client-protocol.h ${gen}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${gen}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${gen}/${name}-protocol.c
    DEPENDS ${xml})
  add_library(${target} STATIC ${gen}/${name}-client-protocol.h ${gen}/${name}-protocol.c)
  target_include_directories(${target} PUBLIC ${gen})
  target_link_libraries(${target} PUBLIC PkgConfig::VIRTUAL_POINTER_WAYLAND)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

wayland_client_protocol(wlr_virtual_pointer ${CMAKE_CURRENT_LIST_DIR}/wlr-virtual-pointer-unstable-v1.xml)
