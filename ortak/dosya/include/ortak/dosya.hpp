#pragma once
// Dosya okuma/yazma ve yerine koyma, uzantıya göre ortam türü, bir yolun bir kökün içinde olup olmadığı.
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ortak {

// Yolun UTF-8 metni (Windows'ta da; string() orada yerel kod sayfasını verir)
std::string yol_metni(const std::filesystem::path& yol);
// Yolun UTF-8 metni; geçerli metne çevrilemiyorsa (Windows'ta eşsiz UTF-16 vekili, başka yerde
// geçersiz UTF-8) boş
std::optional<std::string> yol_metni_dene(const std::filesystem::path& yol);
// UTF-8 metinden yol; UTF-8'den gelen her yol bununla kurulur (Windows'ta fs::path(std::string)
// her baytı bir karakter sayar, "Gül" "GÃ¼l" olur)
std::filesystem::path utf8_yol(std::string_view metin);
// fopen, her sistemde yolun kendi karakterleriyle (Windows'ta geniş karakterli)
std::FILE* dosya_ac(const std::filesystem::path& yol, const char* kip);
// Sona eklemek için açar; yoksa yalnız sahibine açık (0600) oluşturur, umask ne olursa olsun.
std::FILE* ekleme_icin_ac(const std::filesystem::path& yol);
// Dosyanın bütün baytları; açılamaz ya da okunamazsa filesystem_error.
std::string dosya_oku(const std::filesystem::path& yol);

// Klasördeki girdilerin yolları (sıra belirsiz); klasör okunamazsa filesystem_error. Windows'ta
// uzun yollarda da (C kütüphanesinin klasör okuyucusu MAX_PATH'te durur).
std::vector<std::filesystem::path> klasor_icerigi(const std::filesystem::path& klasor);

// Okumak için açık dosya. Okunamayan dosya (EIO, EACCES, EMFILE...) bozuk değildir: hata
// filesystem_error ile çağırana gider (dosya yoksa kodu no_such_file_or_directory). Windows'ta
// başka bir programın kısa süre paylaşımsız ya da kilitli tuttuğu dosya (virüs tarayıcısı, yedek
// aracı) yerine koymadaki gibi sınırlı bir süre yeniden denenir.
class OkunanDosya {
 public:
  explicit OkunanDosya(const std::filesystem::path& yol);
  ~OkunanDosya();
  OkunanDosya(const OkunanDosya&) = delete;
  OkunanDosya& operator=(const OkunanDosya&) = delete;
  std::uintmax_t boyut() const;
  // hedef'e en çok n bayt; 0: dosyanın sonu
  std::size_t oku(char* hedef, std::size_t n);
  void basa_don();

 private:
  std::filesystem::path yol_;
  std::intptr_t t_;
};

struct DegistirmeSecenekleri {
  // yalnız sahibi okuyup yazabilir; değilse var olan dosyanın izinleri korunur (yeni dosya yine
  // yalnız sahibine açıktır)
  bool sahip_yalniz = false;
  // Kullanıcının seçtiği yere yazılan belge: yeni dosya sistemin olağan izinleriyle (umask)
  bool belge = false;
  std::optional<std::filesystem::file_time_type> zaman;   // yeni dosyanın değişiklik zamanı
  // Geçici dosyanın kendi adı (ör. güncellemenin ".parca"sı); varsa kesilerek açılır
  std::optional<std::filesystem::path> gecici;
  // Adı verilmiş geçici dosya kesilmez, sonuna eklenir (yarıda kalmış indirmenin sürmesi)
  bool devam = false;
  // Aygıta eşitleme (yeniden elde edilebilen dosyada, ör. indirilen güncellemede, kapatılabilir)
  bool esitle = true;
};

// Programın yerine koyduğu her dosyanın tek yolu: hedefin klasöründe benzersiz adlı gizli geçici
// dosya, tam yazım, dosyanın eşitlenmesi, tek adımda yeniden adlandırma, klasörün eşitlenmesi.
// Hedef sembolik bağsa bağın gösterdiği dosya kendi klasöründe değiştirilir (bağ kalır).
// Geçici dosya yazılırken kilitlidir; açılırken o klasörde kilidi boşta kalmış (yazarı ölmüş)
// geçici dosyalar silinir. Yerine konmadan yok olan geçici dosya silinir; hedef eski hâliyle kalır.
class GeciciDosya {
 public:
  explicit GeciciDosya(std::filesystem::path hedef, DegistirmeSecenekleri s = {});
  ~GeciciDosya();
  GeciciDosya(const GeciciDosya&) = delete;
  GeciciDosya& operator=(const GeciciDosya&) = delete;
  void ekle(std::string_view parca);
  // Eşitler ve hedefin yerine koyar; başarısızlıkta filesystem_error, hedef değişmez. Yeni ad
  // yerindeyken kapanış ya da klasörün eşitlenmesi başarısızsa veri yerindedir: hata atılmaz,
  // döner (kalıcılık uyarısı, çağıran günlüğe yazar); her şey tamamsa boş.
  std::error_code yerine_koy();
  // Yerine koymadan kapatır; geçici dosya silinmez (sonra sürdürülecek yarım dosya)
  void birak();
  const std::filesystem::path& yol() const { return gecici_; }

 private:
  std::filesystem::path hedef_, gecici_;
  DegistirmeSecenekleri s_;
  std::intptr_t t_ = -1;
  bool bitti_ = false;
};

// GeciciDosya ile tek seferde (dönen: yerine_koy'unki)
std::error_code dosya_degistir(const std::filesystem::path& hedef, std::string_view veri, DegistirmeSecenekleri s = {});
// Kaynağın ayrı adla bir kopyası (sert bağ, olmazsa kopya); hedef varsa dokunulmaz. Kaynak
// sembolik bağsa bağın gösterdiği dosyanın içeriği saklanır.
void yanina_sakla(const std::filesystem::path& kaynak, const std::filesystem::path& hedef);

// Klasörü eksik üst klasörleriyle oluşturur. Yeni klasörler yalnız sahibine açıktır (0700) ve
// her biri üst klasörüne eşitlenir: ilk kayıt bir elektrik kesintisinde klasörüyle kaybolmaz.
void klasor_olustur(const std::filesystem::path& klasor);
// Yalnız son klasörü oluşturur (aynı izin ve eşitlemeyle); üst klasör yoksa filesystem_error:
// program açıkken taşınan ya da silinen bir üst klasör arkadan yeniden doğmaz.
void alt_klasor_olustur(const std::filesystem::path& klasor);

// Bundan sonra süreç (ve kendi başlattığı yardımcı süreçleri, ör. web görünümününkiler) yalnız
// sahibine açık oluşturur (umask 077); kullanıcının önceki umask'ı belgeler
// (DegistirmeSecenekleri::belge) ve ortak/surec'in başlattığı programlar için saklanır. İş
// parçacıkları başlamadan, bir kez çağrılır (POSIX; Windows'ta bir şey yapmaz).
void sahibine_ozel_olustur();
// sahibine_ozel_olustur'dan önceki umask; çağrılmadıysa boş
std::optional<unsigned> kullanici_umask();

// Yolun sahibi bu kullanıcı değilse ya da grubu veya başkaları yazabiliyorsa true (bağ izlenir;
// Windows'ta hep false). Yol yoksa filesystem_error.
bool baskasina_acik(const std::filesystem::path& yol);
// Yolun sahibi bu kullanıcı mı (Windows'ta hep true)
bool sahibi_ben(const std::filesystem::path& yol);

// Süreçler arası özel kilit (klasörün kendisi ya da bir dosya): nesne yaşadıkça tutulur, süreç
// ölünce çekirdek bırakır; bir çökme klasörü kilitli bırakmaz. Başlatılan programlara geçmez.
class SurecKilidi {
 public:
  explicit SurecKilidi(const std::filesystem::path& yol);
  ~SurecKilidi();
  SurecKilidi(const SurecKilidi&) = delete;
  SurecKilidi& operator=(const SurecKilidi&) = delete;
  // Beklemeden dener; bu nesne tutuyorsa ya da şimdi aldıysa true, başkası tutuyorsa false.
  // Kilitlemenin kendi hatası (ör. ağ sürücüsünde ENOLCK) filesystem_error olarak gelir.
  bool al();
  // Tutan bırakana dek bekleyerek alır.
  void bekle();
  bool tutuluyor() const { return tutuluyor_; }
  // Kilitlenen klasör ya da dosya hâlâ bu yolda mı (taşınmadı, silinmedi, yerine başkası konmadı)?
  bool yerinde(const std::filesystem::path& yol) const;

 private:
  std::filesystem::path yol_;
  std::intptr_t t_;
  bool tutuluyor_ = false;
};

// Değişiklik zamanı, sistemin tam çözünürlüğüyle (Windows'ta 100 ns: libstdc++ orada saniyeye keser)
std::filesystem::file_time_type dosya_zamani(const std::filesystem::path& yol);

// Uzantı tabloda yoksa "application/octet-stream".
std::string ortam_turu(const std::filesystem::path& dosya);
// hedef, kanonik kök'ün içinde mi (kökün kendisi sayılmaz)?
bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef);
// İstek yolunun ("/" ayırıcılı, UTF-8) kök içindeki dosyası. Önce "." ve ".." bölümleri köke göre
// çözülür (kökün üstüne çıkmak reddedilir), sonra kalan yolun bütün bağları; yalnız tümüyle
// çözülmüş yolu kanonik kökün içinde kalan düzenli dosya döner.
std::optional<std::filesystem::path> kok_icinde_dosya(const std::filesystem::path& kanonik_kok, std::string_view yol);

}  // namespace ortak
