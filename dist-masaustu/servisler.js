// Gelen projeler, modeller ve ekler, belgeler, bulut yedek ekranları.
(function () {
  "use strict";
  var kopru = window.kopru;
  if (!kopru || window.__TAVRO_UZAK__) return;
  function $(id) { return document.getElementById(id); }
  function hucre(tr, metin) { var td = document.createElement("td"); td.textContent = metin; tr.appendChild(td); return td; }
  function dugme(td, metin, f) { var b = document.createElement("button"); b.textContent = metin; b.onclick = f; td.appendChild(b); return b; }
  function boyut(n) { return n < 1024 ? n + " B" : n < 1048576 ? (n / 1024).toFixed(1) + " KB" : (n / 1048576).toFixed(1) + " MB"; }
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

  // Gelen projeler
  function gelenYenile() {
    kopru.gelen_listele().then(function (r) {
      if (!r.ok) { $("gelen-sonuc").textContent = "Listelenemedi: " + r.hata; return; }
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
        dugme(td, "Oku", function () {
          kopru.gelen_oku(p.ad).then(function (o) {
            $("gelen-icerik").hidden = false;
            $("gelen-icerik").textContent = o.ok ? o.metin.slice(0, 20000) : o.hata;
          });
        });
        dugme(td, "Aktarıldı", function () {
          kopru.gelen_arsivle(p.ad).then(function (o) { $("gelen-sonuc").textContent = o.ok ? p.ad + " arşive taşındı." : o.hata; gelenYenile(); });
        });
        g.appendChild(tr);
      });
      if (!r.liste.length) $("gelen-sonuc").textContent = "Bekleyen paket yok.";
    });
  }
  $("gelen-yenile").onclick = gelenYenile;
  $("cizim-ac").onclick = function () {
    kopru.cizim_ac($("cizim-yolu").value).then(function (r) { $("gelen-sonuc").textContent = r.ok ? "Çizim açıldı." : r.hata; });
  };

  // Modeller ve ekler
  function dosyaSonuc(m) { $("dosya-sonuc").textContent = m; }
  function ekleriYenile() {
    kopru.dosya_liste().then(function (r) {
      var g = $("ek-listesi");
      g.textContent = "";
      r.liste.forEach(function (e) {
        var tr = document.createElement("tr");
        hucre(tr, e.id); hucre(tr, e.ad || ""); hucre(tr, boyut(e.size || 0));
        var td = hucre(tr, "");
        dugme(td, "Oku", function () {
          kopru.dosya_oku(e.id).then(function (o) { dosyaSonuc(o.ok ? e.id + ": " + boyut(atob(o.b64).length) + " okundu." : o.hata); });
        });
        dugme(td, "Sil", function () { kopru.dosya_sil(e.id).then(ekleriYenile); });
        g.appendChild(tr);
      });
    });
  }
  $("model-yaz").onclick = function () {
    dosyaB64($("model-dosya")).then(function (d) { return kopru.model_yaz($("model-pid").value, d.b64); })
      .then(function (r) { dosyaSonuc(r.ok ? "Model kaydedildi." : r.hata); }).catch(function (e) { dosyaSonuc(e.message); });
  };
  $("model-oku").onclick = function () {
    kopru.model_oku($("model-pid").value).then(function (r) { dosyaSonuc(r.ok ? "Model: " + boyut(atob(r.b64).length) : r.hata); });
  };
  $("model-sil").onclick = function () { kopru.model_sil($("model-pid").value).then(function () { dosyaSonuc("Model silindi."); }); };
  $("ek-yaz").onclick = function () {
    dosyaB64($("ek-dosya")).then(function (d) {
      return kopru.dosya_yaz({ id: "f" + Date.now().toString(36), ad: d.ad, tur: d.tur, tarih: new Date().toISOString() }, d.b64);
    }).then(function (r) { dosyaSonuc(r.ok ? "Ek kaydedildi." : r.hata); ekleriYenile(); }).catch(function (e) { dosyaSonuc(e.message); });
  };

  // Belgeler ve bağlantılar
  function kacis(s) { return String(s).replace(/[&<>"]/g, function (c) { return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" }[c]; }); }
  $("belge-ac").onclick = function () {
    var satirlar = window.tavro.durum().isler.map(function (is) {
      return "<tr><td>" + kacis(is.ad) + "</td><td>" + kacis(is.adet) + "</td><td>" + (is.bitti ? "Bitti" : "Sürüyor") + "</td><td></td></tr>";
    }).join("");
    var html = "<!doctype html><meta charset=utf-8><title>İş takip formu</title><style>body{font-family:sans-serif}td,th{border:1px solid #999;padding:6px}table{border-collapse:collapse;width:100%}</style>" +
      "<h1>İş takip formu</h1><p>" + window.tavro.bugun() + "</p><table><tr><th>İş</th><th>Adet</th><th>Durum</th><th>İmza</th></tr>" + satirlar + "</table>";
    kopru.belge_ac("İş takip formu " + window.tavro.bugun() + ".html", html).then(function (r) {
      $("belge-sonuc").textContent = r.ok ? "Belge açıldı: " + r.yol : "Belge açılamadı: " + r.hata;
    });
  };
  $("site-ac").onclick = function () { kopru.url_ac("https://kelmor.com.tr/"); };
  $("hesap-ac").onclick = function () { kopru.url_ac("https://hesap.kelmor.com.tr/"); };

  // Bulut yedek: AES-GCM ile şifreli (anahtar paroladan PBKDF2 ile)
  function anahtar(parola, tuz) {
    var k = new TextEncoder().encode(parola);
    return crypto.subtle.importKey("raw", k, "PBKDF2", false, ["deriveKey"]).then(function (h) {
      return crypto.subtle.deriveKey({ name: "PBKDF2", salt: tuz, iterations: 200000, hash: "SHA-256" }, h,
        { name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
    });
  }
  function b64(baytlar) { var s = ""; for (var i = 0; i < baytlar.length; i += 0x8000) s += String.fromCharCode.apply(null, baytlar.subarray(i, i + 0x8000)); return btoa(s); }
  function bulutSonuc(m) { $("bulut-sonuc").textContent = m; }
  $("bulut-yedekle").onclick = function () {
    var parola = $("bulut-parola").value;
    if (!parola) { bulutSonuc("Bir yedek parolası girin."); return; }
    if (!crypto.subtle) { bulutSonuc("Bu pencerede şifreleme yok."); return; }
    var tuz = crypto.getRandomValues(new Uint8Array(16)), iv = crypto.getRandomValues(new Uint8Array(12));
    kopru.veri_yukle().then(function (r) {
      return anahtar(parola, tuz).then(function (k) {
        return crypto.subtle.encrypt({ name: "AES-GCM", iv: iv }, k, new TextEncoder().encode(JSON.stringify(r.veri)));
      });
    }).then(function (sifreli) {
      var s = new Uint8Array(sifreli), tum = new Uint8Array(28 + s.length);
      tum.set(tuz, 0); tum.set(iv, 16); tum.set(s, 28);
      return kopru.bulut_yedekle(b64(tum), $("bulut-aciklama").value);
    }).then(function (r) { bulutSonuc(r.ok ? "Yedeklendi (" + boyut(r.boyut) + ")." : r.hata); })
      .catch(function (e) { bulutSonuc("Hata: " + e.message); });
  };
  $("bulut-liste").onclick = function () {
    kopru.bulut_liste().then(function (r) {
      if (!r.ok) { bulutSonuc(r.hata); return; }
      var g = $("bulut-listesi");
      g.textContent = "";
      (r.liste || []).forEach(function (y) {
        var tr = document.createElement("tr");
        hucre(tr, y.tarih || y.id); hucre(tr, y.aciklama || ""); hucre(tr, boyut(y.boyut || 0));
        var td = hucre(tr, "");
        dugme(td, "İndir", function () {
          kopru.bulut_indir(y.id).then(function (o) { bulutSonuc(o.ok ? "İndirildi: " + boyut(atob(o.b64).length) + " (çözmek için yedekten dönün)" : o.hata); });
        });
        dugme(td, "Sil", function () { kopru.bulut_sil(y.id).then(function () { $("bulut-liste").onclick(); }); });
        g.appendChild(tr);
      });
    });
  };

  document.addEventListener("tavro-ekran", function (e) {
    if (e.detail === "gelen") gelenYenile();
    if (e.detail === "dosyalar") ekleriYenile();
  });
})();
