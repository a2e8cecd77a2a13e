# The two packages' control fields, one source (okikae) for both: okikae-cli,
# the command line with the catalogue and the completion, and no Qt; okikae,
# the window with its menu entry, which depends on that very okikae-cli.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_PACKAGE_NAME okikae)
set(CPACK_DEBIAN_PACKAGE_SOURCE okikae)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No list of the project's own takes mail yet; Debian wants an address, and
# one under .invalid says that it reaches no one.
set(CPACK_PACKAGE_CONTACT "okikae developers <maintainers@okikae.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # okikae_<version>_<arch>.deb, okikae-cli_...
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds, per package, the libraries its programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would give both packages its one
# line; each description's first line is its package's own.
set(about_text "Text is handled as bytes in a code page, the locale's or one chosen for the\n\
run, so Shift_JIS, EUC-JP, GBK, Big5 and UHC files can be edited from a UTF-8\n\
desktop; a match never begins inside a two-byte character.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME okikae-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "replace one text by another in many text files, from the shell\n\
okikae-cli rewrites a whole batch of text files in one go: name the files\n\
(or pipe their names), give a search text and a replacement text, and every\n\
file is rewritten in place with CR LF line breaks, never losing its old\n\
content on a full disk or a crash; --undo puts the last run's files back.\n\
.\n\
${about_text}\n\
.\n\
This package holds the command line, without Qt; okikae holds the window.")
# The C library's catalogue gives the system's reasons in the user's language.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "libc-l10n")
# Before its first split version okikae was one package holding okikae-cli's
# files too: okikae-cli takes them over from it. The fields stay at that
# version as the version goes up.
set(first_split_version 0.1.1)
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "okikae (<< ${first_split_version})")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "okikae (<< ${first_split_version})")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME okikae)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "replace one text by another in many text files at once\n\
okikae rewrites a whole batch of text files in one go: drop the files on its\n\
window, give a search text and a replacement text, and every file is\n\
rewritten in place with CR LF line breaks, never losing its old content on a\n\
full disk or a crash.\n\
.\n\
${about_text}\n\
.\n\
This package holds the window; okikae-cli holds its command-line twin.")
# The window's messages come from okikae-cli's catalogue, so from the same
# build. Qt finds its platform plugins in a package of their own.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "okikae-cli (= ${CPACK_PACKAGE_VERSION}), qt6-qpa-plugins")
# Qt's own catalogues give the Japanese of the boxes' context menus.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, libc-l10n, qt6-translations-l10n")
