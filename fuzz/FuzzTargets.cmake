# The fuzz targets as name:source pairs, and the support library they share. Included by the libFuzzer
# build here and by tests/hardening, which replays every seed corpus through the same targets.
set(ZUB6_FUZZ_TARGETS
  serial_matcher:SerialMatcherFuzz
  tcp_matcher:TcpMatcherFuzz
  dispatcher:DispatcherFuzz
  ini_text:IniTextFuzz
  split_fields:SplitFieldsFuzz
  kmc_record:KmcRecordFuzz
  key_record:KeyRecordFuzz
  decode_token:DecodeTokenFuzz)

# The module over reset factory files, the matcher properties, and the test KMC (its cryptography is
# built from tools/kmc without the POS client, so no Qt is linked).
function(zub6_fuzz_support_library name)
  set(dir ${PROJECT_SOURCE_DIR}/fuzz)
  add_library(${name} STATIC ${dir}/support/FuzzModule.cpp ${dir}/support/MatcherProperties.cpp
    ${dir}/support/KeyLoadSession.cpp
    ${PROJECT_SOURCE_DIR}/tools/kmc/KmcCrypto.cpp ${PROJECT_SOURCE_DIR}/tools/kmc/KmcSession.cpp)
  target_include_directories(${name} PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/tools/kmc)
  target_link_libraries(${name} PUBLIC zub6_ui zub6_link zub6_kmc zub6_sts zub6_store OpenSSL::Crypto
    PRIVATE zub6_warnings)
endfunction()
