# The program installs into one folder of its own, the install prefix (for example
# /opt/belvora or ~/.local/opt/belvora); an update replaces that folder whole, so nothing of
# the program lives outside it but the desktop entry, which points into it.
if(TARGET belvora-desktop)
  install(TARGETS belvora-desktop RUNTIME DESTINATION bin)
endif()

# The updater replaces only a folder that carries this marker.
file(WRITE "${CMAKE_BINARY_DIR}/belvora-installation" "${BELVORA_APP_ID} ${BELVORA_VERSION}\n")
install(FILES "${CMAKE_BINARY_DIR}/belvora-installation" DESTINATION . RENAME .belvora-installation)
install(FILES icons/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME "${BELVORA_APP_ID}.png")
install(FILES icons/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME "${BELVORA_APP_ID}.png")
install(FILES icons/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps RENAME "${BELVORA_APP_ID}.png")

# The desktop entry goes where the desktop finds it: the user's applications folder, or the
# system's when installing as root. Packaging (and a DESTDIR staging) registers nothing.
install(CODE "set(BELVORA_APP_ID \"${BELVORA_APP_ID}\")
set(BELVORA_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/config/app.desktop.in\")")
install(SCRIPT config/register_desktop_entry.cmake)

# The update package: an archive of the installed folder, made from a staging install.
set(package_root "${CMAKE_BINARY_DIR}/package-root")
set(BELVORA_PACKAGE "${CMAKE_BINARY_DIR}/belvora-desktop-${BELVORA_VERSION}-linux-x86_64.tar.gz")
add_custom_target(update-package
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${package_root}"
  COMMAND "${CMAKE_COMMAND}" -E env BELVORA_NO_DESKTOP_ENTRY=1
          "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --prefix "${package_root}" --strip
  COMMAND "${CMAKE_COMMAND}" -E chdir "${package_root}"
          "${CMAKE_COMMAND}" -E tar czf "${BELVORA_PACKAGE}" -- .belvora-installation bin share
  BYPRODUCTS "${BELVORA_PACKAGE}"
  COMMENT "Update package ${BELVORA_PACKAGE}"
  VERBATIM)
if(TARGET belvora-desktop)
  add_dependencies(update-package belvora-desktop)
endif()
