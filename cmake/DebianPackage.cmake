# The Debian package (`cpack -G DEB` in the build folder; ./build.sh package): the install below
# /usr, with the copyright file and the changelog Debian asks for.
set(ORVELLO_MAINTAINER "The Orvello developers <maintainers@orvello.invalid>" CACHE STRING
    "The Debian package's maintainer: name <address>")

# The copyright file in Debian's machine-readable form, made from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission" termsStart)
string(SUBSTRING "${licence}" ${termsStart} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
# The programs hold encoding_rs, linked statically: its notices go with them.
set(encodingRs /usr/share/cargo/registry/encoding_rs-0.8.31)
set(bundled "The programs contain encoding_rs 0.8.31, linked statically.\n")
foreach(notice COPYRIGHT LICENSE-MIT LICENSE-WHATWG)
    file(READ ${encodingRs}/${notice} text)
    string(STRIP "${text}" text)
    string(APPEND bundled "\n${text}\n")
endforeach()
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" bundled "${bundled}")
string(STRIP "${bundled}" bundled)
string(REPLACE "\n" "\n " bundled "${bundled}")
set(debianFolder ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${debianFolder}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Orvello\n"
     "Comment: ${bundled}\n\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${terms}\n")

execute_process(COMMAND date --utc --rfc-email --date ${ORVELLO_RELEASE_DATE}
                OUTPUT_VARIABLE releaseDate OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${debianFolder}/changelog
     "orvello (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${ORVELLO_MAINTAINER}  ${releaseDate}\n")
execute_process(COMMAND gzip -9nf ${debianFolder}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${debianFolder}/copyright ${debianFolder}/changelog.gz DESTINATION share/doc/orvello)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvello)
set(CPACK_PACKAGE_VENDOR "The Orvello developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn the tables inside HTML files into CSV files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvello converts every table of every HTML file it is given, nested tables\n"
    "too, into a CSV file, with each cell's text exactly as a browser renders it.\n"
    "The window lists the files, takes folders and dropped files, and chooses the\n"
    "delimiter and where the CSV files go. orvello-cli converts files and folder\n"
    "trees from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELLO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
