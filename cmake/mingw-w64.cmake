# x86_64-w64-mingw32 çapraz derleme (posix iş parçacıklı GCC). Bağımlılıkların önek klasörü
# TAVRO_MINGW_ONEK ile verilir (scripts/windows-test kurar); testler Wine ile koşar.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HEDEF x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HEDEF}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HEDEF}-g++-posix)
set(CMAKE_RC_COMPILER ${HEDEF}-windres)

if(NOT TAVRO_MINGW_ONEK AND DEFINED ENV{TAVRO_MINGW_ONEK})
  set(TAVRO_MINGW_ONEK $ENV{TAVRO_MINGW_ONEK})
endif()
set(CMAKE_FIND_ROOT_PATH ${TAVRO_MINGW_ONEK} /usr/${HEDEF})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config yalnız önekteki Windows kütüphanelerini görür
set(ENV{PKG_CONFIG_LIBDIR} "${TAVRO_MINGW_ONEK}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 API'si; hazır kütüphanelerin sembolleri DLL'lerimizden yeniden dışa verilmesin
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--exclude-libs,ALL")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Durağan OpenSSL ve curl'ün Windows kitaplıkları; kabuk ve COM (bilinen klasörler) her bağlamada
set(CMAKE_C_STANDARD_LIBRARIES "-lws2_32 -lcrypt32 -lbcrypt -lshell32 -lole32 -luuid -luser32 -ladvapi32 -lkernel32")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
# gtest sınamaları koşu anında (Wine altında) listelenir; derleme Wine istemez
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
