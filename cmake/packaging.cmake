# The Debian package: `cpack -G DEB` in a Release build directory makes
# vesk-tui_<version>_<arch>.deb from what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-tui)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "vesk-tui maintainers <maintainers@users.noreply.c-seed-a16b2b76.example>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal front end for the scrivlet sandbox of vesk")
# The long description under the summary line; CPack indents each line by one space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vesk-tui is a full-screen terminal program for running the agent scrivlet
inside the sandbox tool vesk. It checks the installation, launches the agent
through its wrapper, validates the sandbox profile scrivlet-velmora, and edits
and saves the profile's lists as indented JSON.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out Depends from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
