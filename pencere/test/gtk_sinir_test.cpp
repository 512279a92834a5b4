// Gerçek GTK penceresinde C sınırı (Xvfb altında): GTK'nın çağırdığı kapanma işleyicisi hata
// verse de (kayıt iş parçacığı açılamadı) hata GTK çerçevelerine geçmez: kaydedilir, pencere
// açık kalır (kaydedilmemiş veri gitmez) ve sonra normal yoldan kapanır.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <system_error>

#include "ortak/json.hpp"
#include "pencere/pencere.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

TEST(GtkSiniri, KapanmaIsleyicisininHatasiPencereyiAcikTutar) {
  test::Xvfb x;
  test::Ortam ekran{"DISPLAY", x.ekran()};
  test::GunlukYakala g;
  auto arac = pencere::arac_takimi_yukle();
  pencere::PencereAyarlari a;
  a.adres = (std::filesystem::path(TAVRO_KAYNAK_DIZINI) / "pencere" / "test" / "sayfa" / "index.html").string();
  auto p = arac->pencere_olustur(a, pencere::Kopru{{}, [](std::string_view, const boost::json::array&) { return boost::json::value(); }});
  std::atomic<int> istek{0};
  p->kapanirken([&]() -> bool {
    ++istek;
    throw std::system_error(EAGAIN, std::generic_category(), "iş parçacığı açılamadı");
  });
  bool acik_kaldi = false;
  arac->baslat(false, [&] {
    try {
      ASSERT_TRUE(p->yuklenmeyi_bekle(60));
      // kullanıcının kapatma isteği: GTK "delete-event" ile işleyiciyi çağırır
      g_idle_add(
          [](gpointer) -> gboolean {
            GList* l = gtk_window_list_toplevels();
            for (GList* i = l; i; i = i->next)
              if (gtk_widget_get_visible(GTK_WIDGET(i->data))) gtk_window_close(GTK_WINDOW(i->data));
            g_list_free(l);
            return G_SOURCE_REMOVE;
          },
          nullptr);
      for (int i = 0; i < 500 && istek == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      acik_kaldi = p->degerlendir("document.body.textContent.trim()") == boost::json::value("boş sayfa");  // yok edilen pencere fırlatır
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    p->yok_et();
  });
  EXPECT_EQ(istek, 1);
  EXPECT_TRUE(acik_kaldi);
  bool kayit = false;
  for (auto& [d, m] : g.kayitlar())
    kayit = kayit || (d == spdlog::level::err && m.starts_with("Geri çağırmada hata (kapanma isteği)\nHata: std::system_error: iş parçacığı açılamadı"));
  EXPECT_TRUE(kayit);
}

}  // namespace
