# Installing and packaging: the programs, the media under share/scanblur/media, the desktop entry
# and the icon theme's images of icon 101; `cpack -G DEB` (or scripts/package) builds the package.
include(GNUInstallDirs)

# The samples setting's default is the data folder of this build. The library's copy of
# data_folder.cpp names the checkout, for the programs, tests and tools run from the build tree.
# The installed programs are copies linked with their own data_folder.cpp ahead of the library:
# theirs finds share/scanblur from the folder the program runs from, so the installed tree may
# be moved and never points back at this checkout.
target_compile_definitions(scanblur_platform PRIVATE SCANBLUR_CHECKOUT_FOLDER="${CMAKE_SOURCE_DIR}")
file(RELATIVE_PATH SCANBLUR_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/scanblur)
add_library(scanblur_installed_data_folder OBJECT platform/win32/data_folder.cpp)
target_include_directories(scanblur_installed_data_folder PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(scanblur_installed_data_folder PRIVATE SCANBLUR_INSTALLED_DATA_FOLDER="${SCANBLUR_DATA_FROM_BIN}")

# scanblur_installed_program(<program>): <program>_installed, built into installable/ under the
# same name from the same sources and links, is the one `cmake --install` puts in bin/.
function(scanblur_installed_program program)
  if(NOT TARGET ${program})
    return()
  endif()
  set(copy ${program}_installed)
  get_target_property(sources ${program} SOURCES)
  add_executable(${copy} ${sources} $<TARGET_OBJECTS:scanblur_installed_data_folder>)
  foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(value ${program} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} ${value})
    endif()
  endforeach()
  set_target_properties(${copy} PROPERTIES OUTPUT_NAME ${program}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installable)
  install(TARGETS ${copy} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
scanblur_installed_program(scanblur)
scanblur_installed_program(scanblur-headless)

install(DIRECTORY media/ DESTINATION ${CMAKE_INSTALL_DATADIR}/scanblur/media
  FILES_MATCHING PATTERN "*.x" PATTERN "*.png" PATTERN "*.fx" PATTERN "tools" EXCLUDE)
install(FILES resources/scanblur.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon theme's images, written from the compiled-in icon 101 at every size it holds.
add_executable(scanblur-icon-export resources/tools/icon_export_main.cpp)
target_link_libraries(scanblur-icon-export PRIVATE scanblur_platform)
target_include_directories(scanblur-icon-export SYSTEM PRIVATE ${STB_INCLUDE})
set(SCANBLUR_ICONS ${CMAKE_BINARY_DIR}/icons)
add_custom_command(OUTPUT ${SCANBLUR_ICONS}/written
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SCANBLUR_ICONS}/hicolor
  COMMAND scanblur-icon-export ${SCANBLUR_ICONS}
  COMMAND ${CMAKE_COMMAND} -E touch ${SCANBLUR_ICONS}/written
  DEPENDS scanblur-icon-export
  COMMENT "Writing the icon theme's images of icon 101")
add_custom_target(scanblur-icons ALL DEPENDS ${SCANBLUR_ICONS}/written)
install(DIRECTORY ${SCANBLUR_ICONS}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The Debian package. Its dependencies are those of the shared libraries the programs link
# (dpkg-shlibdeps), and the fonts the program draws its text and dialogs with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scanblur)
set(CPACK_PACKAGE_CONTACT "scanblur maintainers <maintainers@scanblur.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D filter demo")
set(CPACK_PACKAGE_DESCRIPTION "Every frame scanblur draws a flying saucer over a walled courtyard into a
floating-point image and blurs it line by line in place, steered by a random
weight map, with an effect compiled at run time. The arrow keys turn the
scene, Z and X move the eye, Q and W change the blur radius.

It runs on its own CPU rasteriser behind a Direct3D 9 style interface.
scanblur-headless runs the demo without a display and reports its speed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
