# The fuzz targets, each fuzz/<name>_fuzzer.cpp, with the libraries its reader lives in.
# Included by fuzz/CMakeLists.txt (libFuzzer build) and tests/fuzz_regressions (replay of
# the kept inputs in the ordinary builds).
set(VELMORA_FUZZ_TARGETS
  json config window_state update_manifest url form_urlencoded semver base64
  update_signature single_instance zip desktop_entry png_data_url)
set(VELMORA_FUZZ_LIBS_desktop_entry velmora_host_posix)
set(VELMORA_FUZZ_LIBS_zip velmora_host_posix)
