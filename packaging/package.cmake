# The Debian package: `cpack -G DEB` in a build tree (scripts/package does it).
# It holds what `cmake --install` installs, under /usr, plus the copyright and
# changelog files that every Debian package carries.

set(STACKSEW_MAINTAINER "stacksew maintainers <maintainers@stacksew.example>"
  CACHE STRING "Maintainer named in the Debian package")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(stacksew_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stacksew)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${STACKSEW_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge Docker Compose files into one compose document")
# Debian shows the description as it is: lines stay under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "stacksew reads several Docker Compose files, from local paths or from http"
  "and https URLs, folds them into one compose document and writes it as YAML."
  "A strategy decides what wins when files define the same thing: the first"
  "definition of a name, what the result has already, or the last file."
  ""
  "The package holds the stacksew command, its manual page and completion"
  "scripts for bash, zsh and fish.")
# The install step runs with the real prefix, /usr, under a staging DESTDIR,
# so that it picks the Debian directory for the zsh completion script.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${STACKSEW_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the binary links come from dpkg-shlibdeps; libcurl is named as well,
# since a library opened at run time does not show up there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcurl4)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)

include(CPack)
