// Kelmor Tavro başvuru sayfası: durum köprü üzerinden yüklenir ve kaydedilir.
(function () {
  "use strict";
  if (window.__TAVRO_UZAK__) return;  // ağ istemcisi: lan.js
  var kopru = window.kopru;
  var durum = { isler: [], events: [] };
  var bekleyen = false, zamanlayici = null;

  function $(id) { return document.getElementById(id); }
  function bilgi(metin) { $("durum").textContent = metin; }

  function kaydet() {
    if (zamanlayici) { clearTimeout(zamanlayici); zamanlayici = null; }
    if (!bekleyen) return Promise.resolve(true);
    bekleyen = false;
    return kopru.veri_yaz({ tavro_state: JSON.stringify(durum) }).then(function (r) {
      bilgi(r.ok ? "Kaydedildi" : "Kaydedilemedi: " + r.hata);
      return r.ok;
    });
  }

  function degisti() {
    bekleyen = true;
    bilgi("Kaydedilmemiş değişiklik");
    if (zamanlayici) clearTimeout(zamanlayici);
    zamanlayici = setTimeout(kaydet, 1500);
  }

  function ciz() {
    var govde = $("is-listesi");
    govde.textContent = "";
    durum.isler.forEach(function (is, i) {
      var tr = document.createElement("tr");
      var ad = document.createElement("td"); ad.textContent = is.ad;
      var adet = document.createElement("td"); adet.textContent = is.adet + (is.uretilen ? " (" + is.uretilen + " üretildi)" : "");
      var d = document.createElement("td");
      var e = document.createElement("span");
      e.className = "etiket" + (is.bitti ? " bitti" : "");
      e.textContent = is.bitti ? "Bitti" : "Sürüyor";
      d.appendChild(e);
      var islem = document.createElement("td");
      var b = document.createElement("button");
      b.textContent = is.bitti ? "Geri al" : "Bitir";
      b.onclick = function () {
        is.bitti = !is.bitti;
        durum.events.push({ t: Date.now(), is: is.ad, adim: is.bitti ? "complete" : "start" });
        ciz(); degisti();
      };
      islem.appendChild(b);
      tr.append(ad, adet, d, islem);
      govde.appendChild(tr);
    });
    $("bos").hidden = durum.isler.length > 0;
  }

  function ekran(ad) {
    document.querySelectorAll("nav button").forEach(function (b) { b.classList.toggle("secili", b.dataset.ekran === ad); });
    document.querySelectorAll("main > section").forEach(function (s) { s.hidden = s.id !== "ekran-" + ad; });
    document.dispatchEvent(new CustomEvent("tavro-ekran", { detail: ad }));
  }

  function durumuAl(veri) {
    try {
      var d = JSON.parse(veri.tavro_state || "{}");
      durum.isler = Array.isArray(d.isler) ? d.isler : [];
      durum.events = Array.isArray(d.events) ? d.events : [];
    } catch (e) {
      durum = { isler: [], events: [] };
    }
  }

  function bugun() { return new Date().toISOString().slice(0, 10); }

  function base64(metin) {
    var baytlar = new TextEncoder().encode(metin), ikili = "";
    for (var i = 0; i < baytlar.length; i += 0x8000) ikili += String.fromCharCode.apply(null, baytlar.subarray(i, i + 0x8000));
    return btoa(ikili);
  }

  function sonuc(metin) { $("yedek-sonuc").textContent = metin; }

  function yedekAl() {
    kaydet().then(function () { return kopru.veri_yukle(); }).then(function (r) {
      if (!r.ok) throw new Error(r.hata);
      return kopru.yedek_kaydet("tavro-yedek-" + bugun() + ".json", JSON.stringify({ tavro_yedek: 1, veri: r.veri }));
    }).then(function (r) {
      sonuc(r.ok ? "Yedek kaydedildi: " + r.yol : r.iptal ? "Vazgeçildi." : "Yedek kaydedilemedi: " + r.hata);
    }).catch(function (e) { sonuc("Hata: " + e.message); });
  }

  function yedekAc() {
    kopru.yedek_ac().then(function (r) {
      if (!r.ok) { sonuc(r.iptal ? "Vazgeçildi." : "Yedek açılamadı: " + r.hata); return; }
      var y;
      try { y = JSON.parse(r.metin); } catch (e) { sonuc("Bu dosya bir Kelmor Tavro yedeği değil."); return; }
      if (!y || y.tavro_yedek !== 1 || typeof y.veri !== "object") { sonuc("Bu dosya bir Kelmor Tavro yedeği değil."); return; }
      if (!confirm("Yedekteki kayıtlar şimdikilerin yerine geçsin mi?")) return;
      return kopru.veri_yaz(y.veri).then(function (w) {
        if (!w.ok) { sonuc("Geri yüklenemedi: " + w.hata); return; }
        durumuAl(y.veri); ciz(); sonuc("Yedek geri yüklendi.");
      });
    }).catch(function (e) { sonuc("Hata: " + e.message); });
  }

  function disaAktar() {
    var satirlar = [["İş", "Adet", "Durum"]].concat(durum.isler.map(function (is) {
      return [is.ad, String(is.adet), is.bitti ? "Bitti" : "Sürüyor"];
    }));
    var csv = "\ufeff" + satirlar.map(function (s) {
      return s.map(function (h) { return '"' + String(h).replace(/"/g, '""') + '"'; }).join(";");
    }).join("\r\n");
    kopru.disari_kaydet("isler-" + bugun() + ".csv", base64(csv)).then(function (r) {
      sonuc(r.ok ? "Dışa aktarıldı: " + r.yol : r.iptal ? "Vazgeçildi." : "Dışa aktarılamadı: " + r.hata);
    });
  }

  // Diğer ekranların kullandıkları
  window.tavro = { durum: function () { return durum; }, base64: base64, bugun: bugun, ciz: function () { ciz(); }, degisti: degisti };

  // Kabuğun kancaları
  window.__tavroFlush = kaydet;
  window.__tavroDeneme = function () {
    return kopru.veri_yaz({ tavro_kendi_testi: new Date().toISOString() });
  };

  function basla() {
    if (!kopru) { bilgi("Köprü yok: bu sayfa masaüstü penceresinde açılmalı."); return; }
    document.querySelectorAll("nav button").forEach(function (b) { b.onclick = function () { ekran(b.dataset.ekran); }; });
    $("is-formu").onsubmit = function (e) {
      e.preventDefault();
      var ad = $("is-adi").value.trim();
      if (!ad) return;
      durum.isler.push({ ad: ad, adet: Math.max(1, parseInt($("is-adet").value, 10) || 1), bitti: false });
      durum.events.push({ t: Date.now(), is: ad, adim: "assign" });
      $("is-adi").value = "";
      ciz(); degisti();
    };
    $("yedek-al").onclick = yedekAl;
    $("yedek-ac").onclick = yedekAc;
    $("disa-aktar").onclick = disaAktar;
    kopru.veri_yukle().then(function (r) {
      if (!r.ok) { bilgi("Veri yüklenemedi: " + r.hata); return; }
      durumuAl(r.veri);
      ciz();
      bilgi("Hazır");
      window.__tavroEkran = "uygulama";
    });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", basla); else basla();
})();
