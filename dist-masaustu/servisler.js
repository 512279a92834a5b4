// Gelen projeler, modeller ve ekler, belgeler, bulut yedek ekranları. Her çağrının başarısızlığı
// kullanıcıya gösterilir; silmeler onay ister.
(function () {
  "use strict";
  var kopru = window.kopru;
  if (!kopru || window.__TAVRO_UZAK__) return;
  function $(id) { return document.getElementById(id); }
  function hucre(tr, metin) { var td = document.createElement("td"); td.textContent = metin; tr.appendChild(td); return td; }
  function dugme(td, metin, f) { var b = document.createElement("button"); b.type = "button"; b.textContent = metin; b.onclick = f; td.appendChild(b); return b; }
  function boyut(n) { return n < 1024 ? n + " B" : n < 1048576 ? (n / 1024).toFixed(1) + " KB" : (n / 1048576).toFixed(1) + " MB"; }
  // Köprü çağrısının sonucu: başarısızlık (ok false ya da reddedilen söz) hata olur
  function tamam(p) {
    return p.then(function (r) { if (!r.ok) throw new Error(r.hata || "işlem yapılamadı"); return r; });
  }
  function dosyaB64(girdi) {
    return new Promise(function (coz, reddet) {
      var f = girdi.files[0];
      if (!f) { reddet(new Error("Önce bir dosya seçin")); return; }
      var o = new FileReader();
      o.onload = function () { coz({ ad: f.name, tur: f.type, b64: o.result.slice(o.result.indexOf(",") + 1) }); };
      o.onerror = function () { reddet(o.error); };
      o.readAsDataURL(f);
    });
  }
  function b64Baytlar(b64) { var s = atob(b64), a = new Uint8Array(s.length); for (var i = 0; i < s.length; i++) a[i] = s.charCodeAt(i); return a; }

  // Gelen projeler: paket okunur, parçaları ve çizimleri gösterilir, iş olarak eklenip arşivlenir
  function gelenSonuc(m) { $("gelen-sonuc").textContent = m; }
  function gelenYenile(ileti) {
    tamam(kopru.gelen_listele()).then(function (r) {
      $("gelen-klasor").textContent = r.klasor;
      var g = $("gelen-listesi");
      g.textContent = "";
      r.liste.forEach(function (p) {
        var tr = document.createElement("tr");
        hucre(tr, p.ad);
        hucre(tr, p.bozuk ? "(okunamadı)" : [p.kod, p.rev && "rev " + p.rev, p.proje_ad].filter(Boolean).join(" · "));
        hucre(tr, p.musteri || "");
        hucre(tr, p.tarih);
        hucre(tr, boyut(p.boyut));
        var td = hucre(tr, "");
        if (!p.bozuk) dugme(td, "Aç", function () { paketAc(p.ad); });
        g.appendChild(tr);
      });
      gelenSonuc(typeof ileti === "string" ? ileti : r.liste.length ? "" : "Bekleyen paket yok.");
    }).catch(function (e) { gelenSonuc("Gelen projeler listelenemedi: " + e.message); });
  }
  function paketAc(ad) {
    tamam(kopru.gelen_oku(ad)).then(function (o) {
      var paket = JSON.parse(o.metin), proje = paket.proje || {}, parcalar = Array.isArray(paket.parcalar) ? paket.parcalar : [];
      $("gelen-paket").hidden = false;
      $("gelen-baslik").textContent = [proje.kod, proje.rev && "rev " + proje.rev, proje.ad, proje.musteri].filter(Boolean).join(" · ") || ad;
      var g = $("gelen-parcalar");
      g.textContent = "";
      parcalar.forEach(function (p) {
        var tr = document.createElement("tr");
        hucre(tr, p.ad || ""); hucre(tr, p.adet || 1);
        var yol = typeof p.cizim === "string" ? p.cizim : "";
        hucre(tr, yol ? yol.split(/[\\/]/).pop() : "—");
        var td = hucre(tr, "");
        if (yol) dugme(td, "Çizimi aç", function () {
          tamam(kopru.cizim_ac(yol)).then(function () { gelenSonuc("Çizim açıldı: " + yol); }, function (e) { gelenSonuc(e.message + ": " + yol); });
        }).className = "cizim-ac";
        g.appendChild(tr);
      });
      $("gelen-aktar").onclick = function () {
        if (!confirm(parcalar.length + " parça iş olarak eklensin ve paket arşive taşınsın mı?")) return;
        parcalar.forEach(function (p) {
          window.tavro.isEkle([proje.kod, p.ad].filter(Boolean).join(" · ") || ad, parseInt(p.adet, 10) || 1, { proje: proje.kod || "" });
        });
        window.tavro.ciz();
        window.tavro.degisti();
        window.tavro.kaydet().then(function () { return tamam(kopru.gelen_arsivle(ad)); }).then(function () {
          $("gelen-paket").hidden = true;
          gelenYenile(ad + ": " + parcalar.length + " iş eklendi, paket arşivlendi.");
        }).catch(function (e) { gelenSonuc("Arşivlenemedi: " + e.message); });
      };
    }).catch(function (e) { gelenSonuc(ad + " okunamadı: " + e.message); });
  }
  $("gelen-yenile").onclick = function () { gelenYenile(); };

  // Modeller (işin proje kimliğiyle) ve ekler
  function dosyaSonuc(m) { $("dosya-sonuc").textContent = m; }
  function modelIsleri() {
    var s = $("model-is"), secili = s.value;
    s.textContent = "";
    window.tavro.durum().isler.forEach(function (is) {
      if (!is.pid) return;
      var o = document.createElement("option");
      o.value = is.pid; o.textContent = is.ad + " (" + is.pid + ")";
      s.appendChild(o);
    });
    if (secili) s.value = secili;
  }
  function seciliModel() {
    var pid = $("model-is").value;
    if (!pid) throw new Error("Önce bir iş seçin (İşler ekranından ekleyin).");
    return pid;
  }
  function ekleriYenile() {
    tamam(kopru.dosya_liste()).then(function (r) {
      var g = $("ek-listesi");
      g.textContent = "";
      r.liste.forEach(function (e) {
        var tr = document.createElement("tr");
        hucre(tr, e.id); hucre(tr, e.ad || ""); hucre(tr, boyut(e.size || 0));
        var td = hucre(tr, "");
        dugme(td, "Bilgisayara kaydet…", function () {
          tamam(kopru.dosya_oku(e.id)).then(function (o) { return kopru.disari_kaydet(e.ad || e.id, o.b64); }).then(function (k) {
            dosyaSonuc(k.ok ? "Kaydedildi: " + k.yol : k.iptal ? "Vazgeçildi." : "Kaydedilemedi: " + k.hata);
          }).catch(function (x) { dosyaSonuc(e.id + " okunamadı: " + x.message); });
        });
        dugme(td, "Sil", function () {
          if (!confirm((e.ad || e.id) + " silinsin mi?")) return;
          tamam(kopru.dosya_sil(e.id)).then(ekleriYenile, function (x) { dosyaSonuc("Silinemedi: " + x.message); });
        });
        g.appendChild(tr);
      });
    }).catch(function (e) { dosyaSonuc("Ekler listelenemedi: " + e.message); });
  }
  $("model-yaz").onclick = function () {
    dosyaB64($("model-dosya")).then(function (d) { return tamam(kopru.model_yaz(seciliModel(), d.b64)); })
      .then(function () { dosyaSonuc("Model kaydedildi."); }).catch(function (e) { dosyaSonuc(e.message); });
  };
  $("model-oku").onclick = function () {
    Promise.resolve().then(function () {
      var pid = seciliModel();
      return tamam(kopru.model_oku(pid)).then(function (r) { return kopru.disari_kaydet(pid + ".tavm", r.b64); });
    }).then(function (k) { dosyaSonuc(k.ok ? "Model kaydedildi: " + k.yol : k.iptal ? "Vazgeçildi." : "Kaydedilemedi: " + k.hata); })
      .catch(function (e) { dosyaSonuc(e.message); });
  };
  $("model-sil").onclick = function () {
    Promise.resolve().then(function () {
      var pid = seciliModel();
      if (!confirm(pid + " modeli silinsin mi?")) return;
      return tamam(kopru.model_sil(pid)).then(function () { dosyaSonuc("Model silindi."); });
    }).catch(function (e) { dosyaSonuc(e.message); });
  };
  $("ek-yaz").onclick = function () {
    dosyaB64($("ek-dosya")).then(function (d) {
      return tamam(kopru.dosya_yaz({ id: "f" + Date.now().toString(36), ad: d.ad, tur: d.tur, tarih: new Date().toISOString() }, d.b64));
    }).then(function () { dosyaSonuc("Ek kaydedildi."); ekleriYenile(); }).catch(function (e) { dosyaSonuc(e.message); });
  };

  // Belgeler ve bağlantılar
  function kacis(s) { return String(s).replace(/[&<>"]/g, function (c) { return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" }[c]; }); }
  function belgeSonuc(m) { $("belge-sonuc").textContent = m; }
  $("belge-ac").onclick = function () {
    var satirlar = window.tavro.durum().isler.map(function (is) {
      return "<tr><td>" + kacis(is.ad) + "</td><td>" + kacis(is.adet) + "</td><td>" + (is.bitti ? "Bitti" : "Sürüyor") + "</td><td></td></tr>";
    }).join("");
    var html = "<!doctype html><meta charset=utf-8><title>İş takip formu</title><style>body{font-family:sans-serif}td,th{border:1px solid #999;padding:6px}table{border-collapse:collapse;width:100%}</style>" +
      "<h1>İş takip formu</h1><p>" + window.tavro.bugun() + "</p><table><tr><th>İş</th><th>Adet</th><th>Durum</th><th>İmza</th></tr>" + satirlar + "</table>";
    tamam(kopru.belge_ac("İş takip formu " + window.tavro.bugun() + ".html", html))
      .then(function (r) { belgeSonuc("Belge açıldı: " + r.yol); }, function (e) { belgeSonuc("Belge açılamadı: " + e.message); });
  };
  function ac(adres) { tamam(kopru.url_ac(adres)).catch(function (e) { belgeSonuc(e.message); }); }
  $("site-ac").onclick = function () { ac("https://kelmor.com.tr/"); };
  $("hesap-ac").onclick = function () { ac("https://hesap.kelmor.com.tr/"); };

  // Hesap ve bulut yedek: yedek bu bilgisayarda AES-GCM ile şifrelenir (anahtar paroladan PBKDF2 ile)
  function bulutSonuc(m) { $("bulut-sonuc").textContent = m; }
  function hesapGoster() {
    tamam(kopru.hesap_durum()).then(function (r) {
      $("hesap-giris").hidden = r.giris;
      $("hesap-kim").hidden = !r.giris;
      $("bulut-islemler").hidden = !r.giris;
      $("hesap-eposta-goster").textContent = r.eposta || "";
      if (r.giris) bulutListele();
    }).catch(function (e) { bulutSonuc("Hesap durumu okunamadı: " + e.message); });
  }
  $("hesap-formu").onsubmit = function (e) {
    e.preventDefault();
    var b = $("hesap-gir");
    b.disabled = true;
    bulutSonuc("Giriş yapılıyor…");
    tamam(kopru.hesap_giris($("hesap-eposta").value.trim(), $("hesap-parola").value)).then(function () {
      $("hesap-parola").value = "";
      bulutSonuc("");
      hesapGoster();
    }).catch(function (x) { bulutSonuc("Giriş yapılamadı: " + x.message); }).then(function () { b.disabled = false; });
  };
  $("hesap-cik").onclick = function () {
    tamam(kopru.hesap_cikis()).then(function () { $("bulut-listesi").textContent = ""; hesapGoster(); }, function (e) { bulutSonuc(e.message); });
  };
  function anahtar(parola, tuz) {
    var k = new TextEncoder().encode(parola);
    return crypto.subtle.importKey("raw", k, "PBKDF2", false, ["deriveKey"]).then(function (h) {
      return crypto.subtle.deriveKey({ name: "PBKDF2", salt: tuz, iterations: 200000, hash: "SHA-256" }, h,
        { name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
    });
  }
  function parola() {
    var p = $("bulut-parola").value;
    if (!p) throw new Error("Yedek parolasını girin.");
    if (!crypto.subtle) throw new Error("Bu pencerede şifreleme yok.");
    return p;
  }
  $("bulut-yedekle").onclick = function () {
    var tuz = crypto.getRandomValues(new Uint8Array(16)), iv = crypto.getRandomValues(new Uint8Array(12)), p;
    Promise.resolve().then(function () { p = parola(); return window.tavro.kaydet(); }).then(function () {
      // okunamayan veri yedeklenmez
      return tamam(kopru.veri_yukle());
    }).then(function (r) {
      var metin = JSON.stringify({ tavro_yedek: 1, veri: r.veri });
      return anahtar(p, tuz).then(function (k) { return crypto.subtle.encrypt({ name: "AES-GCM", iv: iv }, k, new TextEncoder().encode(metin)); });
    }).then(function (sifreli) {
      var s = new Uint8Array(sifreli), tum = new Uint8Array(28 + s.length);
      tum.set(tuz, 0); tum.set(iv, 16); tum.set(s, 28);
      bulutSonuc("Yükleniyor…");
      return tamam(kopru.bulut_yedekle(window.tavro.base64(tum), $("bulut-aciklama").value));
    }).then(function (r) { bulutSonuc("Yedeklendi (" + boyut(r.boyut) + ")."); bulutListele(); })
      .catch(function (e) { bulutSonuc("Yedeklenemedi: " + e.message); });
  };
  function geriYukle(y) {
    var p;
    Promise.resolve().then(function () { p = parola(); bulutSonuc("İndiriliyor…"); return tamam(kopru.bulut_indir(y.id)); }).then(function (o) {
      var b = b64Baytlar(o.b64);
      if (b.length < 29) throw new Error("Yedek bozuk.");
      return anahtar(p, b.subarray(0, 16)).then(function (k) {
        return crypto.subtle.decrypt({ name: "AES-GCM", iv: b.subarray(16, 28) }, k, b.subarray(28));
      }).catch(function () { throw new Error("Parola yanlış ya da yedek bozuk."); });
    }).then(function (duz) {
      return window.tavro.geriYukle(new TextDecoder().decode(duz));
    }).then(function (ok) { bulutSonuc(ok ? "Bulut yedeği geri yüklendi." : "Vazgeçildi."); })
      .catch(function (e) { bulutSonuc("Geri yüklenemedi: " + e.message); });
  }
  function bulutListele() {
    tamam(kopru.bulut_liste()).then(function (r) {
      var g = $("bulut-listesi");
      g.textContent = "";
      (r.liste || []).forEach(function (y) {
        var tr = document.createElement("tr");
        hucre(tr, y.tarih || y.id); hucre(tr, y.aciklama || ""); hucre(tr, boyut(y.boyut || 0));
        var td = hucre(tr, "");
        dugme(td, "Geri yükle…", function () { geriYukle(y); });
        dugme(td, "Sil", function () {
          if (!confirm("Bulut yedeği " + (y.tarih || y.id) + " silinsin mi?")) return;
          tamam(kopru.bulut_sil(y.id)).then(bulutListele, function (e) { bulutSonuc("Silinemedi: " + e.message); });
        });
        g.appendChild(tr);
      });
      if (!(r.liste || []).length) bulutSonuc("Bulutta yedek yok.");
    }).catch(function (e) { bulutSonuc("Bulut yedekleri listelenemedi: " + e.message); });
  }
  $("bulut-liste").onclick = bulutListele;

  document.addEventListener("tavro-ekran", function (e) {
    if (e.detail === "gelen") gelenYenile();
    if (e.detail === "dosyalar") { modelIsleri(); ekleriYenile(); }
    if (e.detail === "bulut") hesapGoster();
  });
  document.addEventListener("tavro-durum", modelIsleri);
})();
