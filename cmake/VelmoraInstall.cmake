# The program's data files beside the programs in the build folder, the installed
# layout, and the Debian package.
#
#   <prefix>/bin/                     velmora, velmora-cli
#   <prefix>/lib/velmora/             imageio.so (the codec plug-in)
#   <prefix>/share/velmora/           velmora.DEU, the help pages, winter.jpg and its credit
#   <prefix>/share/applications/      velmora.desktop
#   <prefix>/share/icons/hicolor/     velmora.svg and PNG sizes
#   <prefix>/share/metainfo/          velmora.metainfo.xml
#   <prefix>/share/doc/velmora/       NOTICE
#
# The programs find every file from their own location (src/support/data_files.h).

set(_res ${PROJECT_SOURCE_DIR}/resources)
set(VELMORA_DATA_FILES
    ${_res}/velmora.DEU
    ${_res}/help/helpVQ.htm
    ${_res}/help/helpvq.htm
    ${_res}/help/helpvqdeu.htm
    ${_res}/winter.jpg)
set(VELMORA_ICON_SIZES 16 24 32 48 64 128 256)

# Beside the programs: what a program run from the build folder looks for. Copied
# at configure time; CMake configures again when one of them changes.
foreach(_f IN LISTS VELMORA_DATA_FILES ITEMS ${_res}/icons/velmora.svg)
  get_filename_component(_name ${_f} NAME)
  configure_file(${_f} ${CMAKE_BINARY_DIR}/bin/${_name} COPYONLY)
endforeach()

# --- cmake --install ------------------------------------------------------------------
set(_programs velmora-cli)
if(TARGET velmora)
  list(APPEND _programs velmora)
endif()
install(TARGETS ${_programs} RUNTIME DESTINATION bin)
if(TARGET imageio)
  install(TARGETS imageio LIBRARY DESTINATION lib/velmora)
endif()
install(FILES ${VELMORA_DATA_FILES} DESTINATION share/velmora)
install(FILES ${_res}/README.md DESTINATION share/velmora RENAME credits.md)
install(FILES ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION share/doc/velmora)
install(FILES ${_res}/velmora.desktop DESTINATION share/applications)
install(FILES ${_res}/velmora.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_res}/icons/velmora.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(_size IN LISTS VELMORA_ICON_SIZES)
  install(FILES ${_res}/icons/velmora-${_size}.png DESTINATION share/icons/hicolor/${_size}x${_size}/apps
          RENAME velmora.png)
endforeach()

# --- cpack -G DEB -----------------------------------------------------------------------
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic contrast and colour enhancement of photographs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Velmora enhances the contrast and colour of photographs automatically with two methods: grid mapping (local "
  "level stretching over a grid of cells, 8 or 16 bits per channel) and regional mapping (a few large regions, "
  "each stretched on its own and blended across their borders; the region mask can be edited). It keeps the "
  "source's metadata and processes whole folders. velmora-cli is its command-line twin.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs and the plug-in link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The programs and their files only: the Python module (component "python") goes
# into one Python's site-packages with cmake --install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)

# The PNG icons are made from the SVG with Qt's renderer and committed:
# cmake --build build --target icons
if(VELMORA_HAVE_QT)
  add_executable(render-icons EXCLUDE_FROM_ALL ${_res}/icons/render_icons.cpp)
  target_link_libraries(render-icons PRIVATE Qt6::Gui Qt6::Svg)
  add_custom_target(icons
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:render-icons>
            ${_res}/icons/velmora.svg ${_res}/icons ${VELMORA_ICON_SIZES}
    DEPENDS render-icons
    COMMENT "Rendering the PNG icons from velmora.svg")
endif()
