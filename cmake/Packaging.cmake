# What "cpack -G DEB" puts in kelmar-websrv_<version>_<arch>.deb: the
# binaries, the systemd units, a sample program folder and the demo
# database scripts. The package builds from binaries already built.
include(GNUInstallDirs)

# Installing (and so packaging) takes the binaries as built; it does not
# build every test and benchmark first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kelmar-websrv kelmar-sql RUNTIME DESTINATION bin)
if(TARGET kelmar-console-password)
  install(TARGETS kelmar-console-password RUNTIME DESTINATION bin)
endif()
install(FILES packaging/kelmar-websrv.service packaging/kelmar-websrv@.service
        DESTINATION lib/systemd/system)
# The sample program folder is the demo's, with settings whose opening
# comment speaks to an administrator instead of to the demo script.
install(DIRECTORY demo/program/ DESTINATION share/kelmar-websrv/sample
        USE_SOURCE_PERMISSIONS PATTERN WebSrv32.ini EXCLUDE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             demo/program/WebSrv32.ini packaging/sample-settings-header.ini)
file(READ ${PROJECT_SOURCE_DIR}/demo/program/WebSrv32.ini kelmar_demo_ini)
string(FIND "${kelmar_demo_ini}" "[Conexion]" kelmar_first_section)
string(SUBSTRING "${kelmar_demo_ini}" ${kelmar_first_section} -1
       kelmar_demo_ini)
file(READ ${PROJECT_SOURCE_DIR}/packaging/sample-settings-header.ini
     kelmar_sample_header)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/WebSrv32.ini
     "${kelmar_sample_header}${kelmar_demo_ini}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/WebSrv32.ini
        DESTINATION share/kelmar-websrv/sample)
install(FILES demo/erp-schema.sql demo/erp-seed.sql demo/README.md
        DESTINATION share/kelmar-websrv/demo)
install(FILES README.md DESTINATION share/doc/kelmar-websrv)

set(CPACK_PACKAGE_NAME kelmar-websrv)
set(CPACK_PACKAGE_VENDOR "Kelmar")
set(CPACK_PACKAGE_CONTACT "Kelmar <soporte@kelmar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Web server between an ERP's SQL Server database and handheld devices")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The dependencies come from the shared libraries the binaries use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
