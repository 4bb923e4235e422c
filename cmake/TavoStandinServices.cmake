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
  # A leaf certificate, not a CA: trusting it vouches for 127.0.0.1 and localhost and for
  # nothing its key might sign.
  set(_profile
      -subj "/CN=TAVO stand-in services"
      -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
      -addext "basicConstraints=critical,CA:FALSE"
      -addext "keyUsage=critical,digitalSignature,keyEncipherment"
      -addext "extendedKeyUsage=serverAuth")
  # A build folder holding a certificate made to another profile gets a new one.
  set(_profile_file ${CMAKE_BINARY_DIR}/standin-services/cert-profile.txt)
  set(_made_profile "")
  if(EXISTS ${_profile_file})
    file(READ ${_profile_file} _made_profile)
  endif()
  if(NOT EXISTS ${TAVO_STANDIN_CERT_FILE} OR NOT EXISTS ${TAVO_STANDIN_KEY_FILE}
     OR NOT _made_profile STREQUAL "${_profile}")
    find_program(TAVO_OPENSSL openssl REQUIRED)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/standin-services)
    execute_process(
      COMMAND ${TAVO_OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 ${_profile}
              -keyout ${TAVO_STANDIN_KEY_FILE} -out ${TAVO_STANDIN_CERT_FILE}
      RESULT_VARIABLE made
      OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Could not make the stand-in services' certificate with ${TAVO_OPENSSL}")
    endif()
    file(WRITE ${_profile_file} "${_profile}")
  endif()
endif()
