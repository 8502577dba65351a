# What `cmake --install` puts where, in the GNUInstallDirs layout:
#   <bindir>      the GDB server, the simulated probe, the example host program, the tools, and
#                 a link to the suite
#   <libdir>      the shared libraries (engine, HID, utilities, converter, network), the
#                 pkg-config file, and brisktap-suite/: the suite's application directory, with
#                 the program, its "plugins" folder and its help collection ("resources/help")
#                 beside it, where the suite looks for them
#   <includedir>  brisktap/halvaneflat.h, the C header of the engine's flat functions
#   <datadir>     brisktap-sim/: the simulated parts, their packs and firmware images
#   lib/udev/rules.d under the prefix (or BRISKTAP_UDEV_RULES_DIR): the probe's udev rule
#                 (engine/CMakeLists.txt)
# Every program and library finds the project's libraries through a run path relative to $ORIGIN,
# so an installed tree works wherever it lies, without LD_LIBRARY_PATH.
include(GNUInstallDirs)

set(BRISKTAP_SUITE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/brisktap-suite)
set(BRISKTAP_SIM_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/brisktap-sim)

# brisktap_install_rpath(<variable> <install folder of the binary>): the run path from that folder
# to the library folder.
function(brisktap_install_rpath out folder)
    file(RELATIVE_PATH relative "/${folder}" "/${CMAKE_INSTALL_LIBDIR}")
    string(REGEX REPLACE "/$" "" relative "${relative}")
    if(relative STREQUAL "")
        set(${out} "$ORIGIN" PARENT_SCOPE)
    else()
        set(${out} "$ORIGIN/${relative}" PARENT_SCOPE)
    endif()
endfunction()

brisktap_install_rpath(rpath_lib ${CMAKE_INSTALL_LIBDIR})
brisktap_install_rpath(rpath_bin ${CMAKE_INSTALL_BINDIR})
brisktap_install_rpath(rpath_suite ${BRISKTAP_SUITE_INSTALL_DIR})
brisktap_install_rpath(rpath_plugins ${BRISKTAP_SUITE_INSTALL_DIR}/plugins)

set(BRISKTAP_INSTALLED_LIBRARIES brisktap-dll-core hid-port-library brisktap-dll-utils
    brisktap-dll-binary-converter brisktap-dll-network)
set(BRISKTAP_INSTALLED_PROGRAMS zirezuve-zer-ododuz brisktap-sim brisktap-program-target
    brisktap-packtool brisktap-simfixtures)
set(BRISKTAP_INSTALLED_PLUGINS brisktap-plugin-scan-devices brisktap-plugin-device-config
    brisktap-plugin-power)

set_target_properties(${BRISKTAP_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "${rpath_lib}")
set_target_properties(${BRISKTAP_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "${rpath_bin}")
set_target_properties(brisktap-suite PROPERTIES INSTALL_RPATH "${rpath_suite}")
set_target_properties(${BRISKTAP_INSTALLED_PLUGINS} PROPERTIES INSTALL_RPATH "${rpath_plugins}")

install(TARGETS ${BRISKTAP_INSTALLED_LIBRARIES}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${BRISKTAP_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES engine/facade/halvaneflat.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brisktap)

# The suite finds its plug-ins and help beside the program (the real file, links resolved), so
# the program lies in a folder of its own and the program folder holds a link to it.
install(TARGETS brisktap-suite RUNTIME DESTINATION ${BRISKTAP_SUITE_INSTALL_DIR})
install(TARGETS ${BRISKTAP_INSTALLED_PLUGINS} LIBRARY DESTINATION ${BRISKTAP_SUITE_INSTALL_DIR}/plugins)
file(RELATIVE_PATH suite_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${BRISKTAP_SUITE_INSTALL_DIR}")
set(suite_link ${CMAKE_BINARY_DIR}/install/brisktap-suite)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${suite_from_bin}/brisktap-suite ${suite_link} SYMBOLIC)
install(FILES ${suite_link} DESTINATION ${CMAKE_INSTALL_BINDIR})
# The about page lists the libraries of the installed library folder as well.
file(RELATIVE_PATH suite_to_lib "/${BRISKTAP_SUITE_INSTALL_DIR}" "/${CMAKE_INSTALL_LIBDIR}")
target_compile_definitions(brisktap-suite-library PRIVATE
    BRISKTAP_SUITE_LIBRARY_DIR="${suite_to_lib}")
if(TARGET brisktap-suite-help)
    install(FILES ${CMAKE_BINARY_DIR}/suite/resources/help/help_settings_1.4.0.qhc
        ${CMAKE_BINARY_DIR}/suite/resources/help/src/suite.qch
        DESTINATION ${BRISKTAP_SUITE_INSTALL_DIR}/resources/help)
endif()
# The licences of the fonts the suite carries in its resources.
install(FILES /usr/share/doc/fonts-dejavu-core/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/brisktap-suite/fonts RENAME DejaVu-copyright OPTIONAL)
install(FILES /usr/share/doc/fonts-dseg/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/brisktap-suite/fonts RENAME DSEG-copyright OPTIONAL)

# Host programs that link the engine: `pkg-config --cflags --libs brisktap`. The file names its
# folders relative to where it lies, so a package or a staged tree gives the right ones.
file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(cmake/brisktap.pc.in ${CMAKE_BINARY_DIR}/install/brisktap.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/brisktap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The simulated parts the simulated probe and the example host program work with; the installed
# simulated probe takes its default parts from there.
file(RELATIVE_PATH sim_data_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${BRISKTAP_SIM_INSTALL_DIR}")
target_compile_definitions(brisktap-sim PRIVATE BRISKTAP_SIM_INSTALLED_DATA="${sim_data_from_bin}")
install(DIRECTORY sim/arm/parts sim/arm/packs DESTINATION ${BRISKTAP_SIM_INSTALL_DIR}/arm)
install(FILES sim/arm/firmware/simstm32_firmware.hex sim/arm/firmware/itm_hello.hex
    DESTINATION ${BRISKTAP_SIM_INSTALL_DIR}/arm/firmware)
install(DIRECTORY sim/riscv/parts sim/riscv/packs DESTINATION ${BRISKTAP_SIM_INSTALL_DIR}/riscv)
install(FILES sim/riscv/firmware/app.hex DESTINATION ${BRISKTAP_SIM_INSTALL_DIR}/riscv/firmware)

# `cpack -G DEB` in a Release tree: one Debian package of the whole installation.
set(CPACK_PACKAGE_NAME brisktap)
set(CPACK_PACKAGE_VENDOR "${BRISKTAP_RIGHTS_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${BRISKTAP_CONTACT_ADDRESS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Desktop software of the BRISKTAP programmer and debugger probe")
set(CPACK_PACKAGE_HOMEPAGE_URL "${BRISKTAP_WEBSITE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The packages of the libraries the binaries link, found by dpkg-shlibdeps (Qt 6, hidapi, OpenSSL,
# libusb, libudev, the ACL library, Unicorn), and Qt's SVG plug-ins, which draw the suite's images; the help
# viewer is a program the suite starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "assistant-qt6")
# udev reads the rule again after the package put it in place or took it away.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
