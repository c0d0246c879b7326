# Checks the VELMORA_* build settings and stops with a clear message on a bad value.
# Included by BuildSettings.cmake; also runs on its own in script mode, so that the checks
# can be tried quickly:  cmake -DVELMORA_CLIENT_SECRET=... -P cmake/ValidateBuildSettings.cmake
if(CMAKE_SCRIPT_MODE_FILE AND NOT DEFINED VELMORA_APP_CONFIG)
  set(VELMORA_APP_CONFIG "${CMAKE_CURRENT_LIST_DIR}/../app.config.json")
endif()

# The version: the project's unless overridden (tests build the next release this way).
if("${VELMORA_VERSION}" STREQUAL "")
  set(VELMORA_EFFECTIVE_VERSION "${PROJECT_VERSION}")
else()
  set(VELMORA_EFFECTIVE_VERSION "${VELMORA_VERSION}")
endif()
set(_semver_number "(0|[1-9][0-9]*)")
set(_semver_ident "[0-9A-Za-z-]+")
if(NOT "${VELMORA_EFFECTIVE_VERSION}" STREQUAL "" AND NOT "${VELMORA_EFFECTIVE_VERSION}" MATCHES
   "^${_semver_number}\\.${_semver_number}\\.${_semver_number}(-${_semver_ident}(\\.${_semver_ident})*)?(\\+${_semver_ident}(\\.${_semver_ident})*)?$")
  message(FATAL_ERROR "VELMORA_VERSION must be empty or a semantic version such as 2.0.3 or 2.0.3-rc.1")
endif()

if(NOT EXISTS "${VELMORA_APP_CONFIG}")
  message(FATAL_ERROR "VELMORA_APP_CONFIG must be an existing file; not found: ${VELMORA_APP_CONFIG}")
endif()
if(NOT "${VELMORA_CLIENT_SECRET}" STREQUAL "" AND NOT "${VELMORA_CLIENT_SECRET}" MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELMORA_CLIENT_SECRET must be empty or 64 lowercase hexadecimal characters")
endif()
string(LENGTH "${VELMORA_CLIENT_SECRET}" _secret_length)
if(NOT _secret_length EQUAL 0 AND NOT _secret_length EQUAL 64)
  message(FATAL_ERROR "VELMORA_CLIENT_SECRET must be empty or 64 lowercase hexadecimal characters")
endif()
string(LENGTH "${VELMORA_UPDATE_PUBKEY}" _pubkey_length)
if(NOT _pubkey_length EQUAL 0 AND
   (NOT _pubkey_length EQUAL 152 OR NOT "${VELMORA_UPDATE_PUBKEY}" MATCHES "^[A-Za-z0-9+/]+=*$"))
  message(FATAL_ERROR "VELMORA_UPDATE_PUBKEY must be empty or the 152-character base64 text of a minisign public-key file")
endif()
if(NOT "${VELMORA_INSTALLER_KIND}" MATCHES "^(|run|nsis|msi)$")
  message(FATAL_ERROR "VELMORA_INSTALLER_KIND must be empty, run, nsis or msi")
endif()
