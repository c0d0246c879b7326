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
# "run": the self-contained executable installer a Linux build updates itself with.
set(VELMORA_INSTALLER_KIND "run" CACHE STRING "Installer kind of this build: run, nsis, msi or empty (none)")
set_property(CACHE VELMORA_INSTALLER_KIND PROPERTY STRINGS run "" nsis msi)
set(VELMORA_VERSION "" CACHE STRING
    "Version of this build (Semantic Versioning); empty = the project's version")
option(VELMORA_SELF_UPDATE "Let the program update itself; OFF for builds a package manager updates" ON)
mark_as_advanced(VELMORA_CLIENT_SECRET)

include(${CMAKE_CURRENT_LIST_DIR}/ValidateBuildSettings.cmake)
