# The portable folder and the archives made of it.
#
# The program finds its files beside its executable, so what a user gets is
# one folder: the executable at the top, inputs/MATICE.TXT with the example
# pair, and README.txt. `cmake --install <tree> --prefix DIR` lays out
# exactly that folder, and CPack packs it as matice-VERSION-SYSTEM-ARCH,
# a .tar.gz on Linux and a .zip for Windows, with that folder at the top.

install(TARGETS matice RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/example/MATICE.TXT DESTINATION inputs)

# README.txt is UTF-8, Slovak with its diacritics. Notepad on older Windows
# reads a file without a byte order mark in the ANSI code page and shows
# bare line feeds as no line ends: the Windows folder gets a copy with the
# mark and CR LF, the Linux one the file as it is.
set(matice_readme ${CMAKE_CURRENT_SOURCE_DIR}/package/README.txt)
if(WIN32)
  file(READ ${matice_readme} matice_text)
  string(REPLACE "\n" "\r\n" matice_text "${matice_text}")
  string(ASCII 239 187 191 matice_bom)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt.new "${matice_bom}${matice_text}")
  file(COPY_FILE ${CMAKE_CURRENT_BINARY_DIR}/README.txt.new ${CMAKE_CURRENT_BINARY_DIR}/README.txt
       ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${matice_readme})
  set(matice_readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
endif()
install(FILES ${matice_readme} DESTINATION .)

# linux-x64, windows-x64: the system and processor the executable is for.
if(WIN32)
  set(matice_system windows)
elseif(APPLE)
  set(matice_system macos)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" matice_system)
endif()
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" matice_processor)
if(matice_processor MATCHES "^(x86_64|amd64|x64)$"
   OR (matice_processor STREQUAL "" AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  set(matice_processor x64)
endif()

set(CPACK_PACKAGE_NAME matice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR matice)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME matice-${PROJECT_VERSION}-${matice_system}-${matice_processor})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Source archives would sweep up the build trees; the repository is the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
