# Built-in settings: config/settings.json holds one value per setting; a cache variable
# TAVO_SETTING_<name> overrides it (a release build passes the maker's real addresses).
# The result is an X-macro list that src/settings.h turns into the Settings record.
set(TAVO_SETTINGS_FILE ${CMAKE_SOURCE_DIR}/config/settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVO_SETTINGS_FILE})
file(READ ${TAVO_SETTINGS_FILE} _tavo_settings_json)
string(JSON _tavo_settings_count LENGTH "${_tavo_settings_json}")
math(EXPR _tavo_settings_last "${_tavo_settings_count} - 1")

set(_tavo_settings_lines "// Generated from config/settings.json. Do not edit.\n")
foreach(_index RANGE ${_tavo_settings_last})
  string(JSON _name MEMBER "${_tavo_settings_json}" ${_index})
  string(JSON _value GET "${_tavo_settings_json}" "${_name}")
  if(DEFINED TAVO_SETTING_${_name})
    set(_value "${TAVO_SETTING_${_name}}")
  endif()
  if(_name STREQUAL "extra_ca_file" AND _value STREQUAL "" AND TAVO_STANDIN_SERVICES)
    set(_value "${TAVO_STANDIN_CERT_FILE}")
  endif()
  # The resolved value, for build steps that need a setting (the page's build).
  set(TAVO_SETTING_VALUE_${_name} "${_value}")
  string(REPLACE "\\" "\\\\" _value "${_value}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  string(APPEND _tavo_settings_lines "TAVO_SETTING(${_name}, \"${_value}\")\n")
endforeach()

set(TAVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TAVO_GENERATED_DIR}/tavo/settings_fields.inc CONTENT "${_tavo_settings_lines}" @ONLY)

add_library(tavo_settings INTERFACE)
target_include_directories(tavo_settings INTERFACE ${TAVO_GENERATED_DIR})
