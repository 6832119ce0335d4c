# What `make install` puts under the prefix, and the Debian package made of
# the same files by `make package`.
include(GNUInstallDirs)

# Every file is in one named component, so that `make install` (which installs
# that component) gets a manifest of its own, install_manifest_velmora.txt,
# that the plain install_manifest.txt written by cpack and by a bare
# `cmake --install` never overwrites.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME velmora)

install(TARGETS velmora velmora-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${DOCS_DIR}/velmora.1 ${DOCS_DIR}/velmora-mcp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DOCS_DIR}/velmora.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME velmora)
install(FILES ${DOCS_DIR}/_velmora DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${DOCS_DIR}/velmora.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The copyright file and the changelog, compressed the way Debian wants it
# (no name or time stamp in the header), sit beside the README. The shell
# redirect cannot make the directory, and in a fresh build nothing else may
# have made it yet.
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/generated/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${CMAKE_SOURCE_DIR}/packaging/changelog ${CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "velmora maintainers <maintainers@users.noreply.c-seed-ea21cfb0.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Velmora application and data platform")
set(CPACK_PACKAGE_DESCRIPTION "velmora calls the operations of the Velmora platform service (teams, apps,
tables, views, fields, records, data analysis, formulas, automations, page
designs and access keys) and prints one machine-readable result per command:
a JSON envelope, NDJSON, CSV or an aligned table. It is built first for AI
agents that drive it from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/compress_manual.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsecret-tools)
include(CPack)
