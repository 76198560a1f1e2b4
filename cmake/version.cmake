# The program's version is project()'s, and everything takes it from there: the program (the About box, the update
# check), the manual page, the changelog and the Debian package with its file name. The program knows
# it as two numbers, a major one written digit by digit and a minor one (2.2.8.2 is major 228, minor 2), so the
# first three parts are single digits.
if(NOT PROJECT_VERSION_MAJOR MATCHES "^[1-9]$" OR NOT PROJECT_VERSION_MINOR MATCHES "^[0-9]$"
   OR NOT PROJECT_VERSION_PATCH MATCHES "^[0-9]$" OR NOT PROJECT_VERSION_TWEAK MATCHES "^[0-9]+$")
  message(FATAL_ERROR "The version ${PROJECT_VERSION} is not of the form d.d.d.n (major digits d.d.d, minor n)")
endif()
set(PELORIN_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
set(PELORIN_VERSION_MINOR "${PROJECT_VERSION_TWEAK}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/pelorinversion.h CONTENT
"// Made by the build from project()'s version (cmake/version.cmake).
#ifndef PELORIN_PELORINVERSION_H
#define PELORIN_PELORINVERSION_H

#define PELORIN_VERSION_MAJOR @PELORIN_VERSION_MAJOR@
#define PELORIN_VERSION_MINOR @PELORIN_VERSION_MINOR@

#endif
" @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
