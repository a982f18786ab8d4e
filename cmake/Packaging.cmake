# What is installed beside the programs, laid out as Debian policy asks (and so
# for cmake --install too): the manual page and the documentation compressed
# with gzip -9n (no name or time in the header: the same text gives the same
# bytes), satvet-large's page a link to satvet's, the licence in the
# machine-readable copyright file, and the changelog. The examples stay as they
# are: they are files to run satvet on.
set(satvet_installed ${PROJECT_BINARY_DIR}/installed)
find_program(SATVET_GZIP gzip)
if(NOT SATVET_GZIP)
  message(STATUS "gzip not found: the manual page and documentation are installed uncompressed")
endif()
set(satvet_compressed)
# Installs SOURCE (a path) in DESTINATION as NAME, compressed where gzip is found.
function(satvet_install_text source destination name)
  if(SATVET_GZIP)
    set(copy ${satvet_installed}/${destination}/${name})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${SATVET_GZIP} -9nf ${copy}
      DEPENDS ${source} VERBATIM)
    install(FILES ${copy}.gz DESTINATION ${destination})
    set(satvet_compressed ${satvet_compressed} ${copy}.gz PARENT_SCOPE)
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()

set(satvet_man1 ${CMAKE_INSTALL_MANDIR}/man1)
satvet_install_text(${PROJECT_BINARY_DIR}/satvet.1 ${satvet_man1} satvet.1)
if(SATVET_GZIP)
  file(MAKE_DIRECTORY ${satvet_installed}/${satvet_man1})
  file(CREATE_LINK satvet.1.gz ${satvet_installed}/${satvet_man1}/satvet-large.1.gz SYMBOLIC)
  install(FILES ${satvet_installed}/${satvet_man1}/satvet-large.1.gz DESTINATION ${satvet_man1})
else()
  install(FILES ${PROJECT_BINARY_DIR}/satvet-large.1 DESTINATION ${satvet_man1})
endif()
satvet_install_text(${PROJECT_BINARY_DIR}/satvet-many.1 ${satvet_man1} satvet-many.1)
satvet_install_text(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR} README.md)
file(GLOB satvet_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
foreach(doc ${satvet_docs})
  get_filename_component(name ${doc} NAME)
  satvet_install_text(${doc} ${CMAKE_INSTALL_DOCDIR}/docs ${name})
endforeach()
# A native package's changelog is changelog.gz.
satvet_install_text(${PROJECT_SOURCE_DIR}/doc/changelog ${CMAKE_INSTALL_DOCDIR} changelog)
add_custom_target(satvet_documentation ALL DEPENDS ${satvet_compressed})

# The copyright file: the licence in LICENSE, in Debian's machine-readable
# format (whose name for this licence is Expat).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE satvet_license_lines)
set(satvet_copyright_holders)
set(satvet_license_text)
foreach(line IN LISTS satvet_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(satvet_copyright_holders ${CMAKE_MATCH_1})
  elseif(satvet_copyright_holders)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND satvet_license_text "\n ${line}")
  endif()
endforeach()
string(REGEX REPLACE "^\n \\." "" satvet_license_text "${satvet_license_text}")
if(NOT satvet_copyright_holders OR NOT satvet_license_text)
  message(FATAL_ERROR "LICENSE holds no line 'Copyright (c) ...' followed by the licence's text")
endif()
file(WRITE ${satvet_installed}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: satvet

Files: *
Copyright: ${satvet_copyright_holders}
License: Expat${satvet_license_text}
")
install(FILES ${satvet_installed}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in the build folder makes
# satvet_<version>_<architecture>.deb, holding what the install rules install.
set(CPACK_PACKAGE_NAME satvet)
set(CPACK_PACKAGE_VENDOR "satvet developers")
set(CPACK_PACKAGE_CONTACT "satvet developers <maintainers@users.noreply.c-seed-fd2b533b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check that a SAT solver's assignment satisfies a CNF formula")
set(CPACK_PACKAGE_DESCRIPTION "satvet reads a propositional formula in DIMACS CNF and the truth
assignment that a SAT solver wrote for it, lists the values it takes, and
reports every clause that the assignment leaves unsatisfied, or that the
assignment satisfies the formula. It has no options and is meant to be
scripted: the manual page gives the file layouts exactly as read.
satvet-many checks a whole competition's list of pairs, reading each
formula once for all its answers.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries that satvet loads when first needed are no shared library that the
# program names, so dpkg-shlibdeps cannot see them: declared here, with the
# least versions that Debian's symbols files (shlibs where there is none) give
# for the functions satvet calls. liblzma: the threaded decoder came with 5.4.0,
# and the first build of 5.4.1 in Debian 12 had a fault in it on damaged input,
# mended in 5.4.1-1. ISA-L: its shlibs' version, since satvet allocates ISA-L's
# inflate state itself, as the headers of that version lay it out.
if(SATVET_LOAD_LIBRARIES)
  set(satvet_loaded_packages)
  set(satvet_gzip_package "zlib1g (>= 1:1.2.3.3.dfsg-1)")
  if(SATVET_GZIP_THROUGH_ISAL)
    string(APPEND satvet_gzip_package ", libisal2 (>= 2.30.0)")
  endif()
  foreach(format_package
      "gzip|${satvet_gzip_package}" "xz|liblzma5 (>= 5.4.1-1)" "bzip2|libbz2-1.0"
      "zstd|libzstd1 (>= 1.5.2)")
    string(FIND "${format_package}" "|" bar)
    string(SUBSTRING "${format_package}" 0 ${bar} format)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${format_package}" ${after} -1 package)
    if(format IN_LIST SATVET_FORMATS)
      list(APPEND satvet_loaded_packages "${package}")
    endif()
  endforeach()
  list(JOIN satvet_loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
