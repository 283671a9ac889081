# CPack settings of the Debian package uart-watchdog (cpack -G DEB in the build tree).
# Included from daemon/CMakeLists.txt, after the install rules of the uart_watchdog component.

# The version is the project's, from project(VERSION) in the top CMakeLists.txt.

set(UART_WATCHDOG_MAINTAINER "uart-watchdog maintainers <maintainers@uart-watchdog.org>" CACHE STRING
    "Maintainer field of the uart-watchdog package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uart-watchdog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "watchdog_host")
set(CPACK_PACKAGE_CONTACT "${UART_WATCHDOG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep-alive daemon for USB hardware watchdog boards")
set(CPACK_PACKAGE_DESCRIPTION [[
uart_watchdog finds watchdog boards on /dev/ttyUSB*, sends each its timeout
and keeps them alive every second, so that a board resets the machine only
when the machine stops. It can also restart the machine every few days, or
when a process that the operator's script checks stays down, and logs to
/var/log/runlog.txt.

The package enables uart_watchdog.service but does not start it.]])
# Only the daemon's files, whatever else the project installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};uart_watchdog;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UART_WATCHDOG_MAINTAINER}")
find_program(UART_WATCHDOG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(UART_WATCHDOG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The program needs the C library alone (GLIBC_2.34 at most, built on Debian 12): no
  # libstdc++6 or libgcc-s1 (package_test.sh checks both the Depends and the program's NEEDED).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()
# pgrep for the sample process check; logrotate for /etc/logrotate.d/uart_watchdog.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "procps, logrotate")

# conffiles: dpkg keeps the operator's versions on upgrade and removal, drops them on purge.
set(_uw_conffiles ${CMAKE_CURRENT_BINARY_DIR}/conffiles)
file(WRITE ${_uw_conffiles} [[
/etc/default/uart_watchdog
/etc/logrotate.d/uart_watchdog
/etc/uart_watchdog/monitor_process.sh
/etc/uart_watchdog/uart_watchdog.conf
]])
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${_uw_conffiles}
    ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm
    ${CMAKE_CURRENT_LIST_DIR}/postrm)
# 0755 for the scripts, 0644 for conffiles, whatever the modes in the work tree.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Reproducible: every file in the package gets the time of the last commit (or of the
# changelog's entry outside a git clone) unless SOURCE_DATE_EPOCH is set already; CPack sorts
# the files and sets the modes above. cpack reads this file when it runs.
find_package(Git QUIET)
set(_uw_epoch "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _uw_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _uw_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND dpkg-parsechangelog -l ${CMAKE_CURRENT_LIST_DIR}/changelog -STimestamp
                  OUTPUT_VARIABLE _uw_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _uw_epoch MATCHES "^[0-9]+$")
  set(_uw_epoch 1797483243)  # the changelog's date, for want of dpkg-parsechangelog
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-epoch.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${_uw_epoch})
endif()
")

include(CPack)
