#pragma once
// Saat: testlerde yerine başka bir saat konabilir.
#include <chrono>
#include <ctime>
#include <string>

namespace ortak {

using Zaman = std::chrono::system_clock::time_point;
using SaatIslevi = Zaman (*)();

Zaman simdi();
// Çağın başından beri saniye (kesirli).
double simdi_sn();
// nullptr gerçek saate döner.
void saat_ayarla(SaatIslevi f);

// Bekleme: testlerde yerine kaydeden bir işlev konabilir.
using UykuIslevi = void (*)(double sn);
void uyu(double sn);
void uyku_ayarla(UykuIslevi f);

// Takvim alanları, yerel saatle ya da UTC olarak (iş parçacığı güvenli)
std::tm yerel_tm(std::time_t t);
std::tm utc_tm(std::time_t t);
// Yerel saatle strftime biçimi.
std::string yerel_bicim(Zaman z, const char* bicim);

}  // namespace ortak
