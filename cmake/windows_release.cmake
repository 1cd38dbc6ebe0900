# What the Windows zip holds, all in its top folder: quorvex.exe, the
# README and the docs/ it links to, the manual as plain text (rendered from
# the manual page here, as Windows has no man) and the licence. The bash
# completion and Debian's documents are Linux's alone.
set(QUORVEX_RELEASE_DATE 2026-12-25)
configure_file(quorvex.1 ${PROJECT_BINARY_DIR}/quorvex.1 @ONLY)
find_program(GROFF groff REQUIRED)
set(QUORVEX_MANUAL_TEXT ${PROJECT_BINARY_DIR}/quorvex-manual.txt)
# -P -cbou: plain characters, no overstrikes for bold and underline.
add_custom_command(OUTPUT ${QUORVEX_MANUAL_TEXT}
                   COMMAND ${GROFF} -t -man -Tutf8 -P -cbou ${PROJECT_BINARY_DIR}/quorvex.1 > ${QUORVEX_MANUAL_TEXT}
                   DEPENDS ${PROJECT_BINARY_DIR}/quorvex.1 VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${QUORVEX_MANUAL_TEXT})
add_dependencies(quorvex manual_text)

# No link time in the program's header: two builds of one commit give the
# same quorvex.exe, and so the same zip.
target_link_options(quorvex PRIVATE -Wl,--no-insert-timestamp)

install(TARGETS quorvex RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES ${QUORVEX_MANUAL_TEXT} DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png")

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
