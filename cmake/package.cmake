# The portable folder and the archives made of it.
#
# The program finds its files beside its executable, so what a user gets is
# one folder: the executable at the top, inputs/MATICE.TXT with the example
# pair, and README.txt. `cmake --install <tree> --prefix DIR` lays out
# exactly that folder, and CPack packs it as matice-VERSION-SYSTEM-ARCH,
# a .tar.gz on Linux and a .zip for Windows, with that folder at the top.
# Without a prefix the folder is <tree>/matice-VERSION-SYSTEM-ARCH: the
# program is no tool of /usr/local, it keeps its files beside itself.

# linux-x64, linux-arm64, windows-x64: the system and processor the
# executable is for.
if(WIN32)
  set(matice_system windows)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" matice_system)
endif()
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" matice_processor)
if(matice_processor MATCHES "^(x86_64|amd64|x64)$"
   OR (matice_processor STREQUAL "" AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  set(matice_processor x64)
elseif(matice_processor MATCHES "^(aarch64|arm64)$")
  set(matice_processor arm64)
endif()

set(matice_folder matice-${PROJECT_VERSION}-${matice_system}-${matice_processor})
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/${matice_folder} CACHE PATH
      "Where cmake --install lays out the portable folder" FORCE)
endif()

# One component: CPack then packs the files in the order of their names
# (see the archives below), whatever order the file system lists them in.
install(TARGETS matice RUNTIME DESTINATION . COMPONENT portable)

# README.txt is UTF-8, Slovak with its diacritics. Notepad on older Windows
# reads a file without a byte order mark in the ANSI code page and shows
# bare line feeds as no line ends: the Windows folder gets copies of the
# text files with CR LF, README.txt with the mark too; the Linux one gets
# the files as they are.
set(matice_readme ${CMAKE_CURRENT_SOURCE_DIR}/package/README.txt)
set(matice_example ${CMAKE_CURRENT_SOURCE_DIR}/example/MATICE.TXT)
if(WIN32)
  function(matice_windows_text source start result)
    get_filename_component(name ${source} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/package/${name})
    file(READ ${source} text)
    # Every line end CR LF, also in a checkout that has them already; the
    # copy is written only when it changes. The texts hold no @, so @ONLY
    # substitutes nothing.
    file(CONFIGURE OUTPUT ${copy} CONTENT "${start}${text}" @ONLY NEWLINE_STYLE CRLF)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${result} ${copy} PARENT_SCOPE)
  endfunction()
  string(ASCII 239 187 191 matice_bom)
  matice_windows_text(${matice_readme} "${matice_bom}" matice_readme)
  matice_windows_text(${matice_example} "" matice_example)
endif()
# inputs/ rwxr-xr-x whatever the umask: a folder made on the way is not.
install(DIRECTORY DESTINATION inputs COMPONENT portable
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${matice_example} DESTINATION inputs COMPONENT portable)
install(FILES ${matice_readme} DESTINATION . COMPONENT portable)

set(CPACK_PACKAGE_NAME matice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR matice)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${matice_folder})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# The same commit gives the same archive, whatever the folder, the clock or
# the umask: the entries in the order of their names (CPack sorts the files
# of a component), their modes set by install() above, and every time from
# SOURCE_DATE_EPOCH, which package_epoch.cmake sets at cpack time when it is
# not set (strip, run by CPack, stamps the stripped matice.exe with it too).
# The owner is that of the staged files: root (0) when cpack runs as root or
# under fakeroot.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL portable)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
find_package(Git QUIET)
set(CPACK_MATICE_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_MATICE_GIT "${GIT_EXECUTABLE}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_epoch.cmake)
# Source archives would sweep up the build trees; the repository is the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
