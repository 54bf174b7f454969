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
    # The module's qmldir names what its types stand on: Qt Quick (QColor, Item, ...) and the
    # QML modules of the Brontavela libraries it links, so that qmllint, the language server and
    # editors resolve every type and property the module's files and its qmltypes use.
    set(dependencies QtQuick)
    foreach(link IN LISTS arg_LINKS)
      if(TARGET ${link})
        get_target_property(uri ${link} BRONTAVELA_QML_URI)
        if(uri)
          list(APPEND dependencies ${uri})
        endif()
      endif()
    endforeach()
    qt_add_qml_module(${target}
      URI ${arg_QML_URI}
      VERSION 1.0
      NO_PLUGIN
      DEPENDENCIES ${dependencies}
      QML_FILES ${arg_QML_FILES}
      RESOURCES ${arg_RESOURCES})
    set_target_properties(${target} PROPERTIES BRONTAVELA_QML_URI ${arg_QML_URI})
    brontavela_qml_lint_inputs(${target})
  else()
    # A library without QML files still lends QML its gadgets and objects (ThemeData, AppSettings,
    # the models): its metatypes let the modules that link it describe them in their qmltypes.
    qt_extract_metatypes(${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRONTAVELA_APP_MODULES ${target})
  add_library(brontavela::${name} ALIAS ${target})
endfunction()

# Writes what qmllint needs to check a QML module's files as Qt's build would load them: the
# files and the resource maps that place them under qrc:/ (so relative imports and the module's
# own types resolve). The test suite's qmllint test reads one such file per module.
function(brontavela_qml_lint_inputs target)
  set(files "$<TARGET_PROPERTY:${target},QT_QML_LINT_FILES>")
  set(resources "$<TARGET_PROPERTY:${target},_qt_generated_qrc_files>")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/qmllint/${target}.txt
    CONTENT "$<$<BOOL:${resources}>:resource $<JOIN:${resources},\nresource >\n>$<$<BOOL:${files}>:file $<JOIN:${files},\nfile >\n>")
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
