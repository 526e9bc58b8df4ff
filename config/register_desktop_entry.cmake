# Run by `cmake --install`: writes the desktop entry, with absolute paths into the install
# prefix, to the applications folder of the user (or of the system, as root).
if(DEFINED ENV{BELVORA_NO_DESKTOP_ENTRY} OR NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(DEFINED ENV{XDG_DATA_HOME} AND NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
  set(applications "$ENV{XDG_DATA_HOME}/applications")
elseif("$ENV{USER}" STREQUAL "root" OR "$ENV{HOME}" STREQUAL "/root")
  set(applications "/usr/local/share/applications")
else()
  set(applications "$ENV{HOME}/.local/share/applications")
endif()

file(READ "${BELVORA_DESKTOP_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
string(REPLACE "Exec=belvora-desktop" "Exec=\"${CMAKE_INSTALL_PREFIX}/bin/belvora-desktop\"" entry "${entry}")
string(REPLACE "Icon=${BELVORA_APP_ID}"
               "Icon=${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/128x128/apps/${BELVORA_APP_ID}.png" entry "${entry}")
file(MAKE_DIRECTORY "${applications}")
file(WRITE "${applications}/${BELVORA_APP_ID}.desktop" "${entry}")
message(STATUS "Desktop entry: ${applications}/${BELVORA_APP_ID}.desktop")
