# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and the
# replay under CTest (fuzz/replay). Each NAME is NAME_fuzz.cpp; the oac, ppmd,
# media and deftrace targets need only their module, the others the whole
# reading side.
set(ORVEX_FUZZ_TARGETS
  header
  store_reader
  zstd_reader
  decrypt
  block_reader
  media_entry
  listfile
  cmdline
  oac_decoder
  ppmd_decoder
  media
  deftrace
  recomp
  operations
  skin_file
  textshape
)
set(ORVEX_FUZZ_LIBS_oac_decoder orvex_oac)
set(ORVEX_FUZZ_LIBS_ppmd_decoder orvex_engine)
set(ORVEX_FUZZ_LIBS_media orvex_media)
set(ORVEX_FUZZ_LIBS_deftrace orvex_deftrace)
set(ORVEX_FUZZ_LIBS_recomp orvex_recomp)
set(ORVEX_FUZZ_LIBS_skin_file orvex_skin)
set(ORVEX_FUZZ_LIBS_textshape orvex_textshape)
set(ORVEX_FUZZ_SUPPORT_TARGETS header operations store_reader zstd_reader decrypt block_reader media_entry listfile cmdline)
set(ORVEX_FUZZ_SUPPORT_LIBS orvex_cli orvex_ops orvex_engine orvex_media orvex_archive orvex_crypto orvex_platform orvex_util fmt::fmt)
# Every module library the targets reach, for coverage instrumentation.
set(ORVEX_FUZZ_INSTRUMENTED orvex_util orvex_platform orvex_crypto orvex_archive orvex_ops orvex_cli orvex_bits orvex_oac
    orvex_media orvex_engine orvex_deftrace orvex_recomp orvex_skin orvex_textshape)

# Every fuzz target knows no window; the skin-file and text-shaping targets
# link the one window-support library they fuzz (text shaping with the
# system's font look-up it falls back to).
function(orvex_fuzz_window_free target t)
  if(t STREQUAL "skin_file")
    orvex_window_free(${target} ALLOW orvex_skin)
  elseif(t STREQUAL "textshape")
    orvex_window_free(${target} ALLOW orvex_textshape orvex_platform_fonts PkgConfig::FONTCONFIG)
  else()
    orvex_window_free(${target})
  endif()
endfunction()
