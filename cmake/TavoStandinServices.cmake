# The default build talks to loopback stand-ins of the maker's services (tools/standin-services)
# over HTTPS with a certificate made here for 127.0.0.1 and localhost. The build trusts it
# through the extra_ca_file setting when that is left empty. A release build turns the
# option off and passes the maker's real addresses.
option(TAVO_STANDIN_SERVICES "Build against the loopback stand-ins of the maker's services" ON)

if(TAVO_STANDIN_SERVICES)
  set(TAVO_STANDIN_CERT_FILE ${CMAKE_BINARY_DIR}/standin-services/cert.pem)
  set(TAVO_STANDIN_KEY_FILE ${CMAKE_BINARY_DIR}/standin-services/key.pem)
  # The packages of the stand-in applications that the stand-in services hand out.
  set(TAVO_STANDIN_PACKAGES_DIR ${CMAKE_BINARY_DIR}/standin-services/packages)
  if(NOT EXISTS ${TAVO_STANDIN_CERT_FILE} OR NOT EXISTS ${TAVO_STANDIN_KEY_FILE})
    find_program(TAVO_OPENSSL openssl REQUIRED)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/standin-services)
    execute_process(
      COMMAND ${TAVO_OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650
              -subj "/CN=TAVO stand-in services"
              -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
              -keyout ${TAVO_STANDIN_KEY_FILE} -out ${TAVO_STANDIN_CERT_FILE}
      RESULT_VARIABLE made
      OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Could not make the stand-in services' certificate with ${TAVO_OPENSSL}")
    endif()
  endif()
endif()
