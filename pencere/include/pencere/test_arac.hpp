/*
 * Stands in for a real window toolkit so that code driving a window can be tested without a
 * screen. A test sets hazirla, then the tested code calls pencere_olustur followed by baslat, and
 * window calls answer from fields the test filled in. Evaluations, load waits and destruction
 * append text to one shared log, as do sleeps while a UykuKaydi lives, so their order can be
 * checked.
 */
#pragma once
// Testler için görüntüsüz araç takımı: sayfanın yanıtları testte yazılır, olaylar kaydedilir.
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ortak/saat.hpp"
#include "pencere/pencere.hpp"

namespace test {

namespace json = boost::json;
using ::pencere::DiyalogAyarlari;
using ::pencere::PencereAyarlari;

// Olay günlüğü: değerlendirmeler, uykular, yok etmeler sırasıyla.
struct Olaylar {
  std::mutex m;
  std::vector<std::string> liste;
  void ekle(std::string s) {
    std::lock_guard<std::mutex> g(m);
    liste.push_back(std::move(s));
  }
  std::vector<std::string> al() {
    std::lock_guard<std::mutex> g(m);
    return liste;
  }
};

// Entries stay from one test to the next in the same process unless a test clears liste.
inline Olaylar& olaylar() {
  static Olaylar o;
  return o;
}

// Uykuları bekletmeden kaydeder.
struct UykuKaydi {
  UykuKaydi() {
    ortak::uyku_ayarla([](double sn) {
      char b[32];
      std::snprintf(b, sizeof b, "uyu %.1f", sn);
      olaylar().ekle(b);
    });
  }
  ~UykuKaydi() { ortak::uyku_ayarla(nullptr); }
};

class TestPencere : public ::pencere::Pencere {
 public:
  PencereAyarlari ayarlar;
  // İfadeye sayfanın yanıtı; fırlatırsa sayfadaki hata sayılır.
  std::function<json::value(const std::string&)> sayfa = [](const std::string&) { return json::value(true); };
  bool yuklenir = true;
  json::value kaydet_yaniti, ac_yaniti;
  std::vector<DiyalogAyarlari> diyaloglar;
  std::function<bool()> kapanma;

  void kapanirken(std::function<bool()> f) override { kapanma = std::move(f); }
  bool yuklenmeyi_bekle(double sn) override {
    char b[48];
    std::snprintf(b, sizeof b, "yukleme %.0f", sn);
    olaylar().ekle(b);
    return yuklenir;
  }
  json::value degerlendir(const std::string& ifade) override {
    // Logged before sayfa runs, so an expression whose answer throws still leaves its entry.
    olaylar().ekle("degerlendir " + ifade);
    return sayfa(ifade);
  }
  // Sözü beklenmeyen değerlendirme: sayfanın yanıtı atılır
  void yurut(const std::string& ifade) override {
    olaylar().ekle("yurut " + ifade);
    sayfa(ifade);
  }
  void yok_et() override {
    olaylar().ekle("yok_et");
    {
      // Setting the flag under the waiter's mutex prevents a wake-up lost between its check and
      // its sleep.
      std::lock_guard<std::mutex> g(m_);
      yok_ = true;
    }
    cv_.notify_all();
  }
  json::value kaydet_diyalogu(const DiyalogAyarlari& a) override {
    diyaloglar.push_back(a);
    return kaydet_yaniti;
  }
  json::value ac_diyalogu(const DiyalogAyarlari& a) override {
    diyaloglar.push_back(a);
    return ac_yaniti;
  }
  // Kullanıcının kapatma isteği: işleyici izin verirse pencere kapanır.
  void kapat_iste() {
    // With no handler set, the close goes ahead.
    if (!kapanma || kapanma()) yok_et();
  }
  bool yok_edilmeyi_bekle() {
    std::unique_lock<std::mutex> k(m_);
    return cv_.wait_for(k, std::chrono::seconds(20), [&] { return yok_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool yok_ = false;
};

class TestArac : public ::pencere::AracTakimi {
 public:
  std::function<void(TestPencere&)> hazirla;
  std::shared_ptr<TestPencere> son;

  ::pencere::Kopru kopru;
  std::shared_ptr<::pencere::Pencere> pencere_olustur(const PencereAyarlari& a, ::pencere::Kopru k) override {
    kopru = std::move(k);
    son = std::make_shared<TestPencere>();
    son->ayarlar = a;
    // Runs before the caller gets the window, so the page's answers are ready for its first call.
    if (hazirla) hazirla(*son);
    return son;
  }
  void baslat(bool, std::function<void()> islev) override {
    std::thread t;
    if (islev) t = std::thread(islev);
    // Needs an earlier pencere_olustur, since son is dereferenced. The wait ends after 20 seconds
    // even without yok_et, but the join below still waits for islev.
    son->yok_edilmeyi_bekle();
    if (t.joinable()) t.join();
  }
};

}  // namespace test
