// Kelmor Tavro başvuru sayfası: durum köprü üzerinden yüklenir ve kaydedilir.
// Durumun bu sayfanın bilmediği üyeleri (cihazlardan gelen muayeneler, duruşlar …) olduğu gibi
// korunur; sayfa yalnız kendi üyelerini değiştirir.
(function () {
  "use strict";
  if (window.__TAVRO_UZAK__) return;  // ağ istemcisi: lan.js
  var kopru = window.kopru;
  var durum = { isler: [], events: [] };
  // Kayıt durumu: bekleyen = diskte olmayan değişiklik var; suren = süren kaydın sözü
  var bekleyen = false, suren = null, zamanlayici = null;

  function $(id) { return document.getElementById(id); }
  function bilgi(metin) { $("durum").textContent = metin; }

  // Bir kayıt: durumun o anki metni yazılır. Başarısız kayıt değişikliği bekleyen bırakır.
  function birKayit() {
    bekleyen = false;
    bilgi("Kaydediliyor…");
    var metin = JSON.stringify(durum);
    suren = kopru.veri_yaz({ tavro_state: metin }).then(function (r) {
      if (!r.ok) { bekleyen = true; bilgi("Kaydedilemedi: " + r.hata); return false; }
      bilgi(bekleyen ? "Kaydedilmemiş değişiklik" : "Kaydedildi");
      return true;
    }, function (e) {
      bekleyen = true;
      bilgi("Kaydedilemedi: " + e.message);
      return false;
    }).then(function (ok) { suren = null; return ok; });
    return suren;
  }

  // Bekleyen her şey diskte olunca biter: süren kaydı bekler, sonra gerekirse yeniden yazar
  // (kayıt sürerken gelen değişiklik de yazılır). Disk üst üste üç kez yazılamazsa false ile
  // biter; değişiklik bekleyen kalır, pencere yine kapanır.
  function kaydet(hata) {
    if (zamanlayici) { clearTimeout(zamanlayici); zamanlayici = null; }
    hata = hata || 0;
    if (suren) return suren.then(function () { return kaydet(hata); });
    if (!bekleyen) return Promise.resolve(true);
    return birKayit().then(function (ok) {
      if (ok) return kaydet(0);
      if (hata >= 2) return false;
      return new Promise(function (coz) { setTimeout(coz, 300); }).then(function () { return kaydet(hata + 1); });
    });
  }

  function otomatikKayit() {
    zamanlayici = null;
    if (!suren && bekleyen) birKayit();
    else if (bekleyen) zamanlayici = setTimeout(otomatikKayit, 500);
  }

  function degisti() {
    bekleyen = true;
    bilgi("Kaydedilmemiş değişiklik");
    if (zamanlayici) clearTimeout(zamanlayici);
    zamanlayici = setTimeout(otomatikKayit, 1500);
  }

  function yeniPid() {
    var n = 0;
    durum.isler.forEach(function (is) { var m = /^pr(\d{1,9})$/.exec(is.pid || ""); if (m) n = Math.max(n, +m[1]); });
    return "pr" + (n + 1);
  }

  function ciz() {
    var govde = $("is-listesi");
    govde.textContent = "";
    durum.isler.forEach(function (is) {
      var tr = document.createElement("tr");
      var ad = document.createElement("td"); ad.textContent = is.ad;
      var adet = document.createElement("td");
      adet.textContent = is.adet + (is.uretilen ? " (" + is.uretilen + " üretildi" + (is.fire ? ", " + is.fire + " fire" : "") + ")" : "");
      var d = document.createElement("td");
      var e = document.createElement("span");
      e.className = "etiket" + (is.bitti ? " bitti" : "");
      e.textContent = is.bitti ? "Bitti" : is.duraklatildi ? "Duraklatıldı" : "Sürüyor";
      d.appendChild(e);
      var islem = document.createElement("td");
      var b = document.createElement("button");
      b.textContent = is.bitti ? "Geri al" : "Bitir";
      b.onclick = function () {
        is.bitti = !is.bitti;
        durum.events.push({ t: Date.now(), is: is.ad, pid: is.pid, adim: is.bitti ? "complete" : "start" });
        ciz(); degisti();
      };
      islem.appendChild(b);
      tr.append(ad, adet, d, islem);
      govde.appendChild(tr);
    });
    $("bos").hidden = durum.isler.length > 0;
    document.dispatchEvent(new CustomEvent("tavro-durum"));
  }

  function ekran(ad) {
    document.querySelectorAll("nav button").forEach(function (b) {
      b.classList.toggle("secili", b.dataset.ekran === ad);
      if (b.dataset.ekran === ad) b.setAttribute("aria-current", "page"); else b.removeAttribute("aria-current");
    });
    document.querySelectorAll("main > section").forEach(function (s) { s.hidden = s.id !== "ekran-" + ad; });
    document.dispatchEvent(new CustomEvent("tavro-ekran", { detail: ad }));
  }

  // Saklanan durum bütünüyle alınır; yalnız bu sayfanın üyeleri denetlenir
  function durumuAl(veri) {
    var d = null;
    try { d = JSON.parse(veri.tavro_state || "{}"); } catch (e) { d = null; }
    if (!d || typeof d !== "object" || Array.isArray(d)) d = {};
    if (!Array.isArray(d.isler)) d.isler = [];
    if (!Array.isArray(d.events)) d.events = [];
    durum = d;
    // her işin bir kimliği olur: cihazlar işi adıyla değil kimliğiyle anar (aynı adlı iki iş olabilir)
    var yeni = false, kullanilan = new Set();
    d.isler.forEach(function (is) {
      if (typeof is.pid !== "string" || !is.pid || kullanilan.has(is.pid)) { is.pid = yeniPid(); yeni = true; }
      kullanilan.add(is.pid);
    });
    return yeni;
  }

  // Yerel tarih (dosya adlarında kullanıcının günü)
  function bugun() {
    var t = new Date();
    function iki(n) { return (n < 10 ? "0" : "") + n; }
    return t.getFullYear() + "-" + iki(t.getMonth() + 1) + "-" + iki(t.getDate());
  }

  function base64(metin) {
    var baytlar = typeof metin === "string" ? new TextEncoder().encode(metin) : metin, ikili = "";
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

  // Yedek metni (düz JSON yedeği ya da bulut yedeğinin çözülmüş metni) kayıtların yerine geçer
  function geriYukle(metin) {
    var y;
    try { y = JSON.parse(metin); } catch (e) { return Promise.reject(new Error("Bu bir Kelmor Tavro yedeği değil.")); }
    var veri = y && y.tavro_yedek === 1 ? y.veri : y;
    if (!veri || typeof veri !== "object" || Array.isArray(veri)) return Promise.reject(new Error("Bu bir Kelmor Tavro yedeği değil."));
    if (!confirm("Yedekteki kayıtlar şimdikilerin yerine geçsin mi?")) return Promise.resolve(false);
    return kaydet().then(function () { return kopru.veri_yaz(veri); }).then(function (w) {
      if (!w.ok) throw new Error("Geri yüklenemedi: " + w.hata);
      if (durumuAl(veri)) degisti();
      ciz();
      return true;
    });
  }

  function yedekAc() {
    kopru.yedek_ac().then(function (r) {
      if (!r.ok) { sonuc(r.iptal ? "Vazgeçildi." : "Yedek açılamadı: " + r.hata); return; }
      return geriYukle(r.metin).then(function (ok) { if (ok) sonuc("Yedek geri yüklendi."); });
    }).catch(function (e) { sonuc(e.message); });
  }

  function disaAktar() {
    var satirlar = [["İş", "Adet", "Üretilen", "Fire", "Durum"]].concat(durum.isler.map(function (is) {
      return [is.ad, String(is.adet), String(is.uretilen || 0), String(is.fire || 0), is.bitti ? "Bitti" : "Sürüyor"];
    }));
    var csv = "\ufeff" + satirlar.map(function (s) {
      return s.map(function (h) { return '"' + String(h).replace(/"/g, '""') + '"'; }).join(";");
    }).join("\r\n");
    kopru.disari_kaydet("isler-" + bugun() + ".csv", base64(csv)).then(function (r) {
      sonuc(r.ok ? "Dışa aktarıldı: " + r.yol : r.iptal ? "Vazgeçildi." : "Dışa aktarılamadı: " + r.hata);
    }, function (e) { sonuc("Hata: " + e.message); });
  }

  function isEkle(ad, adet, ek) {
    var is = { ad: ad, adet: Math.max(1, adet || 1), bitti: false, pid: yeniPid() };
    for (var k in ek || {}) is[k] = ek[k];
    durum.isler.push(is);
    durum.events.push({ t: Date.now(), is: ad, pid: is.pid, adim: "assign" });
    return is;
  }

  // Diğer ekranların kullandıkları
  window.tavro = {
    durum: function () { return durum; }, base64: base64, bugun: bugun, ciz: function () { ciz(); },
    degisti: degisti, kaydet: kaydet, geriYukle: geriYukle, isEkle: isEkle
  };

  // Kabuğun kancaları. Kapanış kaydı önce cihazlardan gelen kuyruğu alır: kuyruğa yeni girmiş
  // bir işlem de diske yazılır.
  window.__tavroFlush = function () {
    var k = window.tavro.kuyrukAl;
    return (k ? k() : Promise.resolve()).then(function () { return kaydet(); });
  };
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
      isEkle(ad, parseInt($("is-adet").value, 10) || 1);
      $("is-adi").value = "";
      ciz(); degisti();
    };
    $("yedek-al").onclick = yedekAl;
    $("yedek-ac").onclick = yedekAc;
    $("disa-aktar").onclick = disaAktar;
    kopru.veri_yukle().then(function (r) {
      if (!r.ok) { bilgi("Veri yüklenemedi: " + r.hata); return; }
      var yeniKimlik = durumuAl(r.veri);
      ciz();
      if (yeniKimlik) degisti();
      bilgi("Hazır");
      window.__tavroEkran = "uygulama";
      document.dispatchEvent(new CustomEvent("tavro-hazir"));
    }, function (e) { bilgi("Veri yüklenemedi: " + e.message); });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", basla); else basla();
})();
