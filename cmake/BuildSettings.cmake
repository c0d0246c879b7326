# Build-time settings of the program. Each is validated here, so a bad value stops the
# configure step instead of producing a program that fails later.

set(VELMORA_APP_CONFIG "${CMAKE_SOURCE_DIR}/app.config.json" CACHE FILEPATH
    "app.config.json to build into the program")
set(VELMORA_CLIENT_SECRET "" CACHE STRING
    "Client secret sent in X-Velmora-Client: empty, or 64 lowercase hexadecimal characters")
set(VELMORA_UPDATE_PUBKEY "" CACHE STRING
    "minisign public-key file as base64 text (152 characters); empty = updates cannot be verified")
option(VELMORA_CONTENT_PROTECTED "Exclude the main window from screen capture" ON)
option(VELMORA_INSECURE_ORIGIN_AS_SECURE "Treat the application origin as secure (http demo builds)" OFF)
set(VELMORA_INSTALLER_KIND "" CACHE STRING "Installer kind of this build: empty (none), nsis or msi")
set_property(CACHE VELMORA_INSTALLER_KIND PROPERTY STRINGS "" nsis msi)
mark_as_advanced(VELMORA_CLIENT_SECRET)

if(NOT EXISTS "${VELMORA_APP_CONFIG}")
  message(FATAL_ERROR "VELMORA_APP_CONFIG must be an existing file; not found: ${VELMORA_APP_CONFIG}")
endif()
if(NOT VELMORA_CLIENT_SECRET STREQUAL "" AND NOT VELMORA_CLIENT_SECRET MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELMORA_CLIENT_SECRET must be empty or 64 lowercase hexadecimal characters")
endif()
string(LENGTH "${VELMORA_CLIENT_SECRET}" _secret_length)
if(NOT _secret_length EQUAL 0 AND NOT _secret_length EQUAL 64)
  message(FATAL_ERROR "VELMORA_CLIENT_SECRET must be empty or 64 lowercase hexadecimal characters")
endif()
string(LENGTH "${VELMORA_UPDATE_PUBKEY}" _pubkey_length)
if(NOT _pubkey_length EQUAL 0 AND
   (NOT _pubkey_length EQUAL 152 OR NOT VELMORA_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$"))
  message(FATAL_ERROR "VELMORA_UPDATE_PUBKEY must be empty or the 152-character base64 text of a minisign public-key file")
endif()
if(NOT VELMORA_INSTALLER_KIND MATCHES "^(|nsis|msi)$")
  message(FATAL_ERROR "VELMORA_INSTALLER_KIND must be empty, nsis or msi")
endif()
