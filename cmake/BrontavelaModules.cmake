# One library target per folder under src/. A module registers itself with
#   brontavela_module(<name> SOURCES ... [QML_URI <uri> QML_FILES ... RESOURCES ...] LINKS ...)
# and the application library links every registered module whole, so static registrations
# (QML types, resources, compiled QML) survive the link.
define_property(GLOBAL PROPERTY BRONTAVELA_APP_MODULES
  BRIEF_DOCS "Library targets that make up the application library")

function(brontavela_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "QML_URI" "SOURCES;QML_FILES;RESOURCES;LINKS")
  set(target brontavela_${name})
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  if(arg_QML_URI)
    qt_add_qml_module(${target}
      URI ${arg_QML_URI}
      VERSION 1.0
      NO_PLUGIN
      QML_FILES ${arg_QML_FILES}
      RESOURCES ${arg_RESOURCES})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRONTAVELA_APP_MODULES ${target})
  add_library(brontavela::${name} ALIAS ${target})
endfunction()

# Links every registered module into the application library; call once, after all modules.
function(brontavela_link_modules target)
  get_property(modules GLOBAL PROPERTY BRONTAVELA_APP_MODULES)
  # Modules register after the modules they link; linking dependents first lets each library
  # appear once, after everything that needs it.
  list(REVERSE modules)
  foreach(module IN LISTS modules)
    # The override (rather than $<LINK_LIBRARY:...> on this one item) also covers a module that
    # reaches the target again through another module's links, and keeps it linked once.
    target_link_libraries(${target} PRIVATE ${module})
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${module} WHOLE_ARCHIVE)
  endforeach()
endfunction()
