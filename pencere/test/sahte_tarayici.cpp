// Sınamaların tarayıcısı: hata ayıklama protokolünün birkaç iletisini 3/4 numaralı tanımlayıcılarda
// konuşur (Windows'ta C çalışma zamanının miras bloğuyla gelenler), istenenleri kayda yazar.
// Sayfa açılınca köprüye bir çağrı gönderir; "void ('kapat')" yürütülünce kapanma sorusunu sorar.
// TAVRO_SAHTE_KIP=uygulama: programın kendisiyle. Açılışta "veri_yaz" çağrılır, yanıtı gelince
// kullanıcı pencereyi kapatıyormuş gibi kapanma sorusu sorulur; sayfanın kaydı (__tavroFlush)
// istenince son durum "veri_yaz" ile yazılır ve değerlendirme onun yanıtından sonra yanıtlanır.
// TAVRO_SAHTE_ONE_BEKLE ile kapanma sorusu pencere öne getirilince (ikinci başlatmanın devri) sorulur.
#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#define oku_ _read
#define yaz_ _write
#else
#include <unistd.h>
#define oku_ ::read
#define yaz_ ::write
#endif

namespace json = boost::json;

namespace {

// Set once in main, which exits with 2 when the file cannot be opened, so kaydet needs no null
// check.
std::FILE* kayit = nullptr;

void kaydet(const std::string& s) {
  std::fprintf(kayit, "%s\n", s.c_str());
  // Flushed line by line, so the record can be read while this process still runs, and lines
  // written before a sudden end are not left in the buffer.
  std::fflush(kayit);
}

// Writes the whole message with its closing NUL to descriptor 4. One write may take only part of
// it, so the loop goes on from i; zero or an error ends the process with 3. Serializing escapes
// control characters, so no other NUL can appear.
void gonder(const json::object& o) {
  std::string m = json::serialize(o);
  m.push_back('\0');
  for (std::size_t i = 0; i < m.size();) {
    int n = yaz_(4, m.data() + i, static_cast<unsigned>(m.size() - i));
    if (n <= 0) std::exit(3);
    i += static_cast<std::size_t>(n);
  }
}

void yanit(const json::value& id, json::object sonuc) { gonder({{"id", id}, {"result", std::move(sonuc)}}); }
// S1 is also the session handed out for Target.attachToTarget; the two must stay equal.
void olay(const char* y, json::object p) { gonder({{"method", y}, {"params", std::move(p)}, {"sessionId", "S1"}}); }

}  // namespace

int main(int argc, char** argv) {
  const char* yol = std::getenv("TAVRO_SAHTE_KAYIT");
  kayit = yol ? std::fopen(yol, "wb") : nullptr;
  if (!kayit) return 2;
#if defined(_WIN32)
  // argv yerel kod sayfasındadır: argümanlar UTF-16 komut satırından UTF-8'e
  int sayi = 0;
  wchar_t** g = CommandLineToArgvW(GetCommandLineW(), &sayi);
  for (int i = 1; i < sayi; ++i) {
    // The length -1 makes n count the closing NUL: "ab" gives n = 3 and a string of 2, and the
    // second call puts its third byte on the string's own terminator. Failure (0) and an empty
    // argument (1) both skip that call.
    int n = WideCharToMultiByte(CP_UTF8, 0, g[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, g[i], -1, a.data(), n, nullptr, nullptr);
    kaydet("arg " + a);
  }
  LocalFree(g);
#else
  for (int i = 1; i < argc; ++i) kaydet(std::string("arg ") + argv[i]);
#endif
  const char* kip = std::getenv("TAVRO_SAHTE_KIP");
  const bool uygulama = kip && std::string(kip) == "uygulama";
  const bool one_bekle = uygulama && std::getenv("TAVRO_SAHTE_ONE_BEKLE");
  std::string tampon, koken;
  json::value kayit_sorusu;  // yanıtı köprünün yanıtını bekleyen kayıt değerlendirmesi
  char b[65536];
  for (;;) {
    int n = oku_(3, b, sizeof b);
    if (n <= 0) break;
    tampon.append(b, static_cast<std::size_t>(n));
    // A read can end in the middle of a message or carry several. From A, NUL, B, NUL, C the loop
    // handles A and B and leaves C for the next read to complete.
    for (auto son = tampon.find('\0'); son != std::string::npos; son = tampon.find('\0')) {
      json::object m = json::parse(tampon.substr(0, son)).as_object();
      tampon.erase(0, son + 1);
      std::string y(m.at("method").as_string());
      // A missing params would be inserted here as null and as_object would fail, so every command
      // must carry an object, even an empty one.
      auto& p = m["params"].as_object();
      kaydet("komut " + y);
      const auto& id = m.at("id");
      if (y == "Target.getTargets") {
        yanit(id, {{"targetInfos", json::array{json::object{{"targetId", "T1"}, {"type", "page"}, {"url", "about:blank"}}}}});
      } else if (y == "Target.attachToTarget") {
        yanit(id, {{"sessionId", "S1"}});
      } else if (y == "Page.navigate") {
        std::string adres(p.at("url").as_string());
        // The second search starts past the double slash, so it stops at the slash after host and
        // port; without one, substr keeps the whole address.
        koken = adres.substr(0, adres.find('/', adres.find("//") + 2));
        kaydet("adres " + adres);
        yanit(id, {{"frameId", "T1"}, {"loaderId", "L1"}});
        // The context is announced before its calls, since a call carries only the context number
        // and the origin comes with this event.
        olay("Runtime.executionContextCreated", {{"context", json::object{{"id", 1}, {"origin", koken}}}});
        olay("Page.lifecycleEvent", {{"name", "load"}, {"frameId", "T1"}, {"loaderId", "L1"}});
        // başka kökenin bağlamından gelen çağrı yok sayılmalı, kendi kökenimizden gelen yanıtlanmalı
        olay("Runtime.executionContextCreated", {{"context", json::object{{"id", 2}, {"origin", "http://kotu.example"}}}});
        olay("Runtime.bindingCalled", {{"name", "__tavroKopru"}, {"payload", "7 yabanci []"}, {"executionContextId", 2}});
        olay("Runtime.bindingCalled", {{"name", "__tavroKopru"},
                                       {"payload", uygulama ? "1 veri_yaz [{\"tavro_acilis\": \"Şükrü\"}]" : "1 surum [\"Şükrü\"]"},
                                       {"executionContextId", 1}});
      } else if (y == "Runtime.evaluate") {
        std::string e(p.at("expression").as_string());
        if (e.rfind("window.__kopruYanit(", 0) == 0 || e.rfind("window.__kopruAl(", 0) == 0) kaydet("yanit " + e);
        // Searching with rfind at position 0 is a prefix test. The question goes out before this
        // evaluation's own reply below.
        if (e == "void ('kapat')" || (uygulama && !one_bekle && e.rfind("window.__kopruYanit([1, true", 0) == 0))
          olay("Page.javascriptDialogOpening", {{"type", "beforeunload"}, {"message", ""}});
        if (uygulama && e.find("__tavroFlush") != std::string::npos) {
          kaydet("kayit istendi");
          kayit_sorusu = id;
          olay("Runtime.bindingCalled", {{"name", "__tavroKopru"}, {"payload", "2 veri_yaz [{\"tavro_son\": \"kapanış kaydı\"}]"}, {"executionContextId", 1}});
          // Skips the reply at the end of this branch, so the asker keeps waiting until call 2 has
          // been answered.
          continue;
        }
        // The held evaluation is answered first, then the current one gets its own reply below.
        // Setting kayit_sorusu to null keeps the held one from being answered twice.
        if (uygulama && e.rfind("window.__kopruYanit([2, true", 0) == 0 && !kayit_sorusu.is_null()) {
          yanit(kayit_sorusu, {{"result", json::object{{"type", "boolean"}, {"value", true}}}});
          kayit_sorusu = nullptr;
        }
        if (e == "(1+1)")
          yanit(id, {{"result", json::object{{"type", "number"}, {"value", 2}}}});
        else if (e == "(hata())")
          yanit(id, {{"result", json::object{{"type", "object"}}}, {"exceptionDetails", json::object{{"text", "Uncaught"}, {"exception", json::object{{"description", "Error: olmadı\n    at <anonymous>:1:1"}}}}}});
        else
          yanit(id, {{"result", json::object{{"type", "undefined"}}}});
      } else if (y == "Page.handleJavaScriptDialog") {
        kaydet(std::string("soru ") + (p.at("accept").as_bool() ? "kabul" : "ret"));
        yanit(id, {});
      } else if (y == "Page.bringToFront" && one_bekle) {
        yanit(id, {});
        olay("Page.javascriptDialogOpening", {{"type", "beforeunload"}, {"message", ""}});
      } else if (y == "Browser.close") {
        // The reply must go out before the return, because the end of the process closes the
        // channel.
        yanit(id, {});
        return 0;
      } else {
        yanit(id, {});
      }
    }
  }
  return 0;
}
