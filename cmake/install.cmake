# The installed layout, for `make install` and the Debian package alike:
#   PREFIX/lib/<suite>/   the program directory: the four programs, the outside
#                         stand-ins under the names appbuild starts, appfiles
#                         and the default dispset.cfg
#   PREFIX/bin/           links into it for the four programs and appfiles only;
#                         a program started through one finds its directory
#                         from the executable the kernel runs, not the link
#   PREFIX/share/man/man1 a page for each program on PREFIX/bin, compressed
#   PREFIX/share/doc/<suite>/ the copyright, the changelog (compressed) and,
#                         in examples/, the example application and settings as text
include(GNUInstallDirs)

string(REPLACE "_" "-" SUITE ${PROJECT_NAME})
# lib, not lib/<triplet>: the programs are executables, not libraries.
set(SUITE_DIR lib/${SUITE})

set(SUITE_COMMANDS appbuild dispset treeprt fileprt appfiles)
set(SUITE_STANDINS studio lvlorder codemake appcomp)

install(TARGETS ${SUITE_COMMANDS} ${SUITE_STANDINS} RUNTIME DESTINATION ${SUITE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/examples/dispset.cfg DESTINATION ${SUITE_DIR})

# Relative links, made once in the build tree and installed as links, so they
# hold under any PREFIX and DESTDIR.
set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(command ${SUITE_COMMANDS})
  file(CREATE_LINK ../${SUITE_DIR}/${command} ${link_dir}/${command} SYMBOLIC)
  install(FILES ${link_dir}/${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# Manual pages and the changelog are installed compressed, as Debian's policy
# asks; -n leaves out the time stamp, so the same page makes the same bytes.
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
set(compressed_files)
foreach(source IN LISTS SUITE_COMMANDS ITEMS changelog)
  if(source STREQUAL "changelog")
    set(from ${PROJECT_SOURCE_DIR}/cmake/package/changelog)
    set(to ${compressed_dir}/changelog.gz)
  else()
    set(from ${PROJECT_SOURCE_DIR}/man/${source}.1)
    set(to ${compressed_dir}/${source}.1.gz)
  endif()
  add_custom_command(OUTPUT ${to} COMMAND gzip -9 -n -c ${from} > ${to} DEPENDS ${from} VERBATIM)
  list(APPEND compressed_files ${to})
endforeach()
file(MAKE_DIRECTORY ${compressed_dir})
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})
foreach(command ${SUITE_COMMANDS})
  install(FILES ${compressed_dir}/${command}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${compressed_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SUITE})

install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.txt ${PROJECT_SOURCE_DIR}/examples/dispset.txt
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SUITE}/examples)

# `make deb`: the same layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE})
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Maintainers of ${SUITE} <${SUITE}@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "authoring tools for menu-driven applications")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
The four programs of an authoring suite for menu-driven applications:
appbuild runs the generation chain, dispset edits an application's runtime
display settings in a full-screen form, treeprt prints the hierarchy report
of an application's menus, and fileprt prints a text file in pages with
headers. They come with stand-ins for the platform they were written for: a
resident screen driver that draws in a terminal, in a window or headless, a
printer that writes to a file, a command or a PDF of line-printer paper, and
the outside programs of the generation chain.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries linked in are found by the scan (SHLIBDEPS, which appends
# to the list below); what the programs open at run time is named here:
# cairo and FreeType, which the PDF paper loads when it opens, its font, the
# 8 x 8 console font of the window and the pictures, libpng, which the first
# picture loads, and SDL2, which the window process loads itself (2.0.18 has
# every call it makes).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcairo2, libfreetype6, fonts-dejavu-core, console-setup-linux, libpng16-16")
if(SCREEN_HAS_WINDOW)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-2.0-0 (>= 2.0.18)")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
