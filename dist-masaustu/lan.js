// Atölye ağı, masaüstü tarafı: sunucu, kullanıcılar ve cihazlardan gelen işlemlerin kuyruğu.
// Her işlem kimliğiyle bir kez uygulanır; uygulananların kimlikleri (sınırlı) durumda yayımlanır,
// telefon onları görünce işlemi "işlendi" gösterir. Ağ istemcisi telefon.js'dedir.
(function () {
  "use strict";
  var kopru = window.kopru;
  if (!kopru || window.__TAVRO_UZAK__) return;
  function $(id) { return document.getElementById(id); }
  function el(ad, sinif, metin) { var e = document.createElement(ad); if (sinif) e.className = sinif; if (metin !== undefined) e.textContent = metin; return e; }
  function hucre(tr, m) { var td = el("td", "", m); tr.appendChild(td); return td; }
  function dugme(ust, m, f, sinif) { var b = el("button", sinif || "", m); b.type = "button"; b.onclick = f; ust.appendChild(b); return b; }

  var ADET_SINIRI = 10000, ISLENEN_SINIRI = 500, GELEN_SINIRI = 50;
  var ADIMLAR = ["start", "pause", "produce", "scrap", "complete", "assign"];
  var ADIM_ADI = { start: "yeniden açma", pause: "duraklatma", produce: "üretim", scrap: "fire", complete: "bitiş", assign: "atama" };
  var ROL_ADI = { admin: "Yönetici", planner: "Planlamacı", operator: "Operatör", quality: "Kalite" };
  var RET_ADI = { "is-yok": "iş bulunamadı", "adet": "adet geçersiz", "gecersiz": "geçersiz işlem" };

  // Sunucu da aynı kuralla kırpar: JavaScript'in trim()'i
  function pinOzeti(pin) {
    return crypto.subtle.digest("SHA-256", new TextEncoder().encode("pirem|" + pin.trim())).then(function (h) {
      return Array.prototype.map.call(new Uint8Array(h), function (b) { return ("0" + b.toString(16)).slice(-2); }).join("");
    });
  }

  var kullanicilar = [];

  function saat(sn) { return sn ? new Date(sn * 1000).toLocaleString("tr-TR") : "—"; }
  function durumGoster(r) {
    $("lan-durum").textContent = r.ok ? (r.acik ? "Açık" : "Kapalı") : "Açılamadı: " + r.hata;
    var l = $("lan-adresler");
    l.textContent = "";
    (r.adresler || []).forEach(function (a) { l.appendChild(el("li", "", a)); });
    if (!r.ok) return;
    // saldırı belirtileri: kullanıcı başına hatalı PIN'ler, bilinmeyen kimlikler, kilitli adresler
    var h = $("lan-hatalar"), hatalar = Array.isArray(r.giris_hatalari) ? r.giris_hatalari : [];
    h.textContent = "";
    hatalar.forEach(function (x) {
      var tr = el("tr");
      hucre(tr, x.ad || String(x.kullanici)); hucre(tr, String(x.hata || 0)); hucre(tr, String(x.geri_cevrilen || 0));
      hucre(tr, String(x.adres || 0)); hucre(tr, x.bekle > 0 ? Math.ceil(x.bekle) + " sn" : "yok");
      var ad = x.ad || String(x.kullanici);
      var b = dugme(hucre(tr, ""), "Gecikmeyi kaldır", function () {
        if (!kopru.lan_gecikme_kaldir || !confirm(ad + " hesabının hatalı deneme gecikmesi kaldırılsın mı?")) return;
        kopru.lan_gecikme_kaldir(x.kullanici).then(durumGoster, function (e) { $("lan-durum").textContent = "Kaldırılamadı: " + e.message; });
      });
      b.setAttribute("aria-label", "Gecikmeyi kaldır: " + ad);
      h.appendChild(tr);
    });
    var ozet = [];
    if (hatalar.length) ozet.push(hatalar.length + " kullanıcıya hatalı PIN denendi");
    if (r.bilinmeyen_kimlik) ozet.push(r.bilinmeyen_kimlik + " deneme var olmayan kullanıcılarla");
    if (r.kilitli_adres) ozet.push(r.kilitli_adres + " adres kilitli");
    $("lan-saldiri").textContent = ozet.length ? ozet.join("; ") + "." : "Hatalı giriş yok.";
    var c = $("lan-cihazlar"), cihaz = Array.isArray(r.cihazlar) ? r.cihazlar : [];
    c.textContent = "";
    cihaz.forEach(function (x) {
      var tr = el("tr");
      hucre(tr, x.no); hucre(tr, x.ad || String(x.kullanici)); hucre(tr, saat(x.son)); hucre(tr, x.adres || "");
      var b = dugme(hucre(tr, ""), "Kaldır", function () { cihazSil(x.no, (x.ad || x.kullanici) + " kullanıcısının " + x.no + " cihazı"); });
      b.setAttribute("aria-label", "Kaldır: " + (x.ad || x.kullanici) + ", " + x.no);
      c.appendChild(tr);
    });
    $("cihaz-hepsi").disabled = !cihaz.length;
    // geçerli eşleştirme kodu yoksa gösterilen kod kalkar
    var kodlar = Array.isArray(r.eslestirmeler) ? r.eslestirmeler : [];
    if (eslestirme && !kodlar.some(function (x) { return x.kod === eslestirme.kod; })) eslestirmeGoster(null);
  }

  // Eşleştirme kodu: QR (yerel tarafta üretilir), kod, adresler ve kalan süre
  var eslestirme = null, eslestirmeSayaci = null;
  function eslestirmeGoster(r) {
    eslestirme = r;
    clearInterval(eslestirmeSayaci);
    $("lan-eslestirme").hidden = !r;
    if (!r) return;
    $("eslestirme-qr").innerHTML = r.qr || "";
    $("eslestirme-kod").textContent = r.kod.replace(/(\d{5})(\d{5})/, "$1 $2");
    var u = kullanicilar.filter(function (x) { return x.id === r.kullanici; })[0];
    $("eslestirme-kim").textContent = u ? u.name : String(r.kullanici);
    var l = $("eslestirme-adresler");
    l.textContent = "";
    (r.adresler || []).forEach(function (a) { l.appendChild(el("li", "", a)); });
    function kalan() {
      var sn = Math.round(r.bitis - Date.now() / 1000);
      if (sn <= 0) { eslestirmeGoster(null); return; }
      $("eslestirme-sure").textContent = Math.floor(sn / 60) + ":" + ("0" + sn % 60).slice(-2) + " geçerli";
    }
    kalan();
    eslestirmeSayaci = setInterval(kalan, 1000);
  }
  $("eslestir").onclick = function () {
    var kid = $("eslestir-kul").value;
    if (!kid || !kopru.lan_eslestir) return;
    kopru.lan_eslestir(kid).then(function (r) {
      if (!r.ok) { $("lan-durum").textContent = "Eşleştirme kodu verilemedi: " + r.hata; eslestirmeGoster(null); return; }
      eslestirmeGoster(r);
    }, function (e) { $("lan-durum").textContent = "Eşleştirme kodu verilemedi: " + e.message; });
  };
  function cihazSil(no, ad) {
    if (!kopru.lan_cihaz_sil) return;
    if (!confirm(ad + " güvenilir cihazlardan kaldırılsın mı? O cihazın oturumları da biter.")) return;
    kopru.lan_cihaz_sil(no).then(durumGoster, function (e) { $("lan-durum").textContent = "Kaldırılamadı: " + e.message; });
  }
  $("cihaz-hepsi").onclick = function () { cihazSil(null, "Bütün cihazlar"); };

  // Bir kaydın denetimi: bilinen tür ve adım, var olan iş, pozitif tam sayı adet (sınırlı)
  function denetle(d, k) {
    var a = Array.isArray(k.args) ? k.args : [];
    var is = typeof a[0] === "string" ? d.isler.filter(function (x) { return x.pid === a[0]; })[0] : null;
    if (k.ad === "action") {
      if (ADIMLAR.indexOf(a[1]) < 0) return { hata: "gecersiz" };
      var adet = 1;
      if (a[1] === "produce" || a[1] === "scrap") {
        adet = a.length > 2 ? a[2] : 1;
        if (typeof adet !== "number" || !Number.isInteger(adet) || adet < 1 || adet > ADET_SINIRI) return { hata: "adet" };
      }
      if (!is) return { hata: "is-yok" };
      return { is: is, adet: adet };
    }
    if (k.ad === "muayeneKaydet") {
      if (a.length !== 2 || !a[1] || typeof a[1] !== "object" || Array.isArray(a[1])) return { hata: "gecersiz" };
      if (!is) return { hata: "is-yok" };
      return { is: is };
    }
    return { hata: "gecersiz" };
  }

  // Kuyruk kayıtlarını duruma uygular; her kimlik bir kez. Değişen bir şey olduysa true.
  function uygula(liste) {
    var d = window.tavro.durum();
    if (!Array.isArray(d.lanIslenen)) d.lanIslenen = [];
    var islenen = new Set(d.lanIslenen.map(function (x) { return x && x.id; }));
    var degisti = false;
    liste.forEach(function (k) {
      var id = typeof k.kimlik === "string" && k.kimlik ? k.kimlik : null;
      if (id && islenen.has(id)) return;
      var s = denetle(d, k), zaman = Math.round((+k.zaman || Date.now() / 1000) * 1000);
      if (!s.hata) {
        var is = s.is;
        if (k.ad === "action") {
          var adim = k.args[1];
          if (adim === "produce") is.uretilen = (is.uretilen || 0) + s.adet;
          if (adim === "scrap") is.fire = (is.fire || 0) + s.adet;
          if (adim === "complete") { is.bitti = true; is.duraklatildi = false; }
          if (adim === "start") { is.bitti = false; is.duraklatildi = false; }
          if (adim === "pause") is.duraklatildi = true;
          var ev = { t: zaman, is: is.ad, pid: is.pid, adim: adim, kullanici: k.kullanici };
          if (adim === "produce" || adim === "scrap") ev.adet = s.adet;
          d.events.push(ev);
        } else {
          if (!Array.isArray(d.inspections)) d.inspections = [];
          d.inspections.push({ is: is.ad, pid: is.pid, kayit: k.args[1], kullanici: k.kullanici, t: zaman });
        }
      }
      if (id) { d.lanIslenen.push({ id: id, sonuc: s.hata || "ok" }); islenen.add(id); }
      gelenYaz(k, s);
      degisti = true;
    });
    if (d.lanIslenen.length > ISLENEN_SINIRI) d.lanIslenen.splice(0, d.lanIslenen.length - ISLENEN_SINIRI);
    return degisti;
  }

  // "Cihazlardan gelenler": okunur satırlar, en yenisi üstte, sınırlı
  function gelenYaz(k, s) {
    var a = Array.isArray(k.args) ? k.args : [];
    var ad = s.is ? s.is.ad : String(a[0] || "?");
    var ne = k.ad === "muayeneKaydet" ? "muayene" + (a[1] && a[1].sonuc ? " (" + a[1].sonuc + ")" : "") + (a[1] && a[1].not ? ": " + a[1].not : "")
      : (ADIM_ADI[a[1]] || String(a[1])) + (s.adet > 1 ? " +" + s.adet : a[1] === "produce" || a[1] === "scrap" ? " +1" : "");
    var li = el("li", s.hata ? "ret" : "", new Date((+k.zaman || Date.now() / 1000) * 1000).toLocaleTimeString("tr-TR") + " · " + (k.kullanici || "?") + " · " + ad + " · " + ne +
      (s.hata ? " — uygulanmadı: " + (RET_ADI[s.hata] || s.hata) : ""));
    var l = $("lan-gelenler");
    l.prepend(li);
    while (l.children.length > GELEN_SINIRI) l.lastChild.remove();
  }

  // Kuyruk sırayla alınır; kapanış kaydı da önce bunu bekler. Sunucu ne zaman açılırsa açılsın
  // (açılışta kendiliğinden de) kuyruk alınır.
  // Sunucu bir alışta en çok 200 kayıt verir (kimlikleri durumdaki en yeni 500'ün içinde kalsın): dolu
  // parti kaydedildikten sonra bir sonraki alınır.
  var kuyrukSirasi = Promise.resolve(), PARTI = 200;
  function partiAl() {
    return kopru.lan_kuyruk().then(function (r) {
      if (!r.ok || !r.liste.length) return;
      var sonra = r.liste.length >= PARTI ? partiAl : function () {};
      if (uygula(r.liste)) { window.tavro.ciz(); window.tavro.degisti(); return Promise.resolve(window.tavro.kaydet()).then(sonra); }
      return sonra();
    });
  }
  function kuyrukAl() {
    kuyrukSirasi = kuyrukSirasi.then(partiAl).catch(function () {});
    return kuyrukSirasi;
  }
  window.tavro.kuyrukAl = kuyrukAl;
  window.tavro.lanUygula = uygula;

  function kullanicilariCiz() {
    var g = $("kul-listesi"), e = $("eslestir-kul"), secili = e.value;
    g.textContent = "";
    e.textContent = "";
    kullanicilar.forEach(function (u) { var o = el("option", "", u.name); o.value = u.id; e.appendChild(o); });
    if (secili) e.value = secili;
    kullanicilar.forEach(function (u, i) {
      var tr = el("tr");
      hucre(tr, u.name); hucre(tr, ROL_ADI[u.role] || u.role);
      dugme(hucre(tr, ""), "Sil", function () {
        if (!confirm(u.name + " ağ kullanıcılarından silinsin mi?")) return;
        kullanicilar.splice(i, 1);
        kullanicilariKaydet();
      });
      g.appendChild(tr);
    });
  }
  function kullanicilariKaydet() {
    kullanicilariCiz();
    return kopru.veri_yaz({ tavro_users: JSON.stringify(kullanicilar) }).then(function (r) {
      if (!r.ok) $("lan-durum").textContent = "Kullanıcılar kaydedilemedi: " + r.hata;
    });
  }
  $("kullanici-formu").onsubmit = function (e) {
    e.preventDefault();
    var ad = $("kul-ad").value.trim(), pin = $("kul-pin").value;
    if (!ad || !pin.trim()) return;
    pinOzeti(pin).then(function (h) {
      kullanicilar.push({ id: "u" + Date.now().toString(36), name: ad, role: $("kul-rol").value, pinHash: h });
      $("kul-ad").value = ""; $("kul-pin").value = "";
      kullanicilariKaydet();
    });
  };
  $("lan-ac").onclick = function () { kopru.lan_baslat(true).then(durumGoster); };
  $("lan-kapat").onclick = function () { kopru.lan_durdur().then(durumGoster); };
  document.addEventListener("tavro-ekran", function (e) {
    if (e.detail !== "lan") return;
    kopru.veri_yukle().then(function (r) {
      try { kullanicilar = JSON.parse(r.veri.tavro_users || "[]"); } catch (x) { kullanicilar = []; }
      if (!Array.isArray(kullanicilar)) kullanicilar = [];
      kullanicilariCiz();
    });
    kopru.lan_durum().then(durumGoster);
  });
  // Atölye ağı ekranı açıkken sayılar kendiliğinden yenilenir
  setInterval(function () { if (!$("ekran-lan").hidden) kopru.lan_durum().then(durumGoster, function () {}); }, 5000);
  document.addEventListener("tavro-hazir", function () { setInterval(kuyrukAl, 3000); kuyrukAl(); });
})();
