// Sürüm ve güncelleme kartı: çalışan sürüm başlıkta; yayında yenisi varsa sağ altta bir kart,
// indirme ilerlemesi, kurulum düğmesi ya da kurulamıyorsa nedeniyle birlikte indirme sayfası.
(function () {
  "use strict";
  var kopru = window.kopru;
  if (!kopru || window.__TAVRO_UZAK__) return;
  function $(id) { return document.getElementById(id); }
  var bilgi = null, yoklama = null;

  function metin(m) { $("guncelleme-metin").textContent = m; }
  function elle(indir, neden) {
    metin(neden);
    $("guncelleme-indir").hidden = true;
    $("guncelleme-kur").hidden = true;
    $("guncelleme-elle").hidden = !indir;
    $("guncelleme-elle").onclick = function () { kopru.url_ac(indir).then(function (r) { if (!r.ok) metin(r.hata); }); };
  }
  function durumGoster(d) {
    var pb = $("guncelleme-ilerleme");
    if (d.asama === "indiriliyor") {
      pb.hidden = false; pb.value = d.yuzde;
      metin("İndiriliyor… %" + d.yuzde);
      $("guncelleme-indir").disabled = true;
    } else if (d.asama === "hazir") {
      pb.hidden = false; pb.value = 100;
      metin("İndirildi ve doğrulandı.");
      $("guncelleme-indir").hidden = true;
      $("guncelleme-kur").hidden = false;
    } else if (d.asama === "hata") {
      pb.hidden = true;
      metin(d.hata);
      $("guncelleme-indir").disabled = false;
      $("guncelleme-indir").textContent = "Yeniden dene";
    }
    if (d.asama !== "indiriliyor" && yoklama) { clearInterval(yoklama); yoklama = null; }
  }
  function yokla() {
    kopru.guncelleme_durum().then(durumGoster, function () {});
  }
  function kartAc(b) {
    bilgi = b;
    $("guncelleme").hidden = false;
    $("guncelleme-surum").textContent = b.surum || "";
    if (b.kurulabilir) {
      metin("Program içinden indirilip kurulabilir.");
      $("guncelleme-indir").hidden = false;
    } else {
      // nedeni indirme denemesinin yanıtı söyler (paketsiz yapı, yazılamayan klasör …)
      metin("");
      kopru.guncelleme_baslat().then(function (r) {
        if (r.elle) elle(r.indir, r.hata);
        else if (!r.ok) metin(r.hata);
        else { yoklama = setInterval(yokla, 500); yokla(); }
      });
    }
  }
  $("guncelleme-indir").onclick = function () {
    $("guncelleme-indir").disabled = true;
    kopru.guncelleme_baslat().then(function (r) {
      if (r.elle) { elle(r.indir, r.hata); return; }
      if (!r.ok) { metin(r.hata); $("guncelleme-indir").disabled = false; return; }
      if (!yoklama) yoklama = setInterval(yokla, 500);
      yokla();
    });
  };
  $("guncelleme-kur").onclick = function () {
    $("guncelleme-kur").disabled = true;
    metin("Kurulum başlıyor; program kayıtlarını yazıp kapanacak ve yeni sürümle açılacak.");
    kopru.guncelleme_kur().then(function (r) {
      if (r.ok) return;
      $("guncelleme-kur").disabled = false;
      if (r.elle) elle(r.indir, r.hata); else metin(r.hata);
    });
  };
  $("guncelleme-kapat").onclick = function () { $("guncelleme").hidden = true; };

  document.addEventListener("tavro-hazir", function () {
    kopru.surum().then(function (s) { $("surum").textContent = "sürüm " + s.surum; $("surum").title = "Veri klasörü: " + s.veri_dizini; }, function () {});
    kopru.surum_denetle().then(function (b) { if (b && b.yeni) kartAc(b); }, function () {});
    // önceki kurulum yarım kaldıysa ya da geri alındıysa kullanıcı bunu görür
    kopru.guncelleme_durum().then(function (d) {
      if (d && d.son_kurulum) { $("guncelleme").hidden = false; metin(d.son_kurulum); }
    }, function () {});
  });
})();
