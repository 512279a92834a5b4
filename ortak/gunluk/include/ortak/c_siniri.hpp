#pragma once
// C çerçevelerinin (GTK, WebKit, GLib, curl) ve iş parçacığı gövdelerinin çağırdığı her geri
// çağırmanın tek sınırı: C++ hatası dışarı sızmaz; "tavro" günlüğüne iziyle yazılır ve çağırana
// verilen yanıt döner.
#include <exception>
#include <utility>

namespace ortak {

// yer: geri çağırmanın adı (kayıtta görünür)
void c_siniri_kaydet(const char* yer, std::exception_ptr e) noexcept;

template <class T, class F>
T c_siniri(const char* yer, T yanit, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    c_siniri_kaydet(yer, std::current_exception());
    return yanit;
  }
}

template <class F>
void c_siniri(const char* yer, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (...) {
    c_siniri_kaydet(yer, std::current_exception());
  }
}

}  // namespace ortak
