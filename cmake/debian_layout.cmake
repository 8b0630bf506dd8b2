# Run by CPack on the staged files of the Debian package, before it is built.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/share/man/*)
foreach(page ${pages})
  # -n: no name or time stamp inside, so the same page gives the same bytes.
  execute_process(COMMAND gzip -9n ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_RESOURCE_FILE_LICENSE} ${doc}/copyright)
