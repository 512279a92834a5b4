// Atölye ağı: masaüstünde sunucu, kullanıcılar ve kuyruk; ağ istemcisinde (telefon, terminal)
// PIN ile giriş, işlerin kartları, üretim, fire, muayene ve bitiş.
(function () {
  "use strict";
  function $(id) { return document.getElementById(id); }
  function el(ad, sinif, metin) { var e = document.createElement(ad); if (sinif) e.className = sinif; if (metin !== undefined) e.textContent = metin; return e; }
  function hucre(tr, m) { var td = el("td", "", m); tr.appendChild(td); return td; }
  function dugme(ust, m, f, sinif) { var b = el("button", sinif || "", m); b.type = "button"; b.onclick = f; ust.appendChild(b); return b; }

  // Sunucu da aynı kuralla kırpar: JavaScript'in trim()'i
  function pinOzeti(pin) {
    return crypto.subtle.digest("SHA-256", new TextEncoder().encode("pirem|" + pin.trim())).then(function (h) {
      return Array.prototype.map.call(new Uint8Array(h), function (b) { return ("0" + b.toString(16)).slice(-2); }).join("");
    });
  }

  if (!window.__TAVRO_UZAK__) {
    var kopru = window.kopru;
    if (!kopru) return;
    var kullanicilar = [];

    function durumGoster(r) {
      $("lan-durum").textContent = r.ok ? (r.acik ? "Açık" : "Kapalı") : "Açılamadı: " + r.hata;
      var l = $("lan-adresler");
      l.textContent = "";
      (r.adresler || []).forEach(function (a) { l.appendChild(el("li", "", a)); });
    }

    // Cihazlardan gelen işlemler sayfanın durumuna uygulanır ve kaydedilir. Sunucu ne zaman
    // açılırsa açılsın (açılışta kendiliğinden de) kuyruk alınır.
    var kuyrukSuruyor = false;
    function kuyrukAl() {
      if (kuyrukSuruyor) return;
      kuyrukSuruyor = true;
      kopru.lan_kuyruk().then(function (r) {
        if (!r.ok || !r.liste.length) return;
        var d = window.tavro.durum();
        r.liste.forEach(function (k) {
          var li = el("li", "", new Date(k.zaman * 1000).toLocaleTimeString("tr-TR") + " " + (k.kullanici || "?") + ": " + k.ad + " " + JSON.stringify(k.args));
          $("lan-gelenler").prepend(li);
          var is = d.isler.filter(function (x) { return x.ad === k.args[0]; })[0];
          if (k.ad === "action" && is) {
            var adim = k.args[1];
            if (adim === "produce") is.uretilen = (is.uretilen || 0) + (typeof k.args[2] === "number" ? k.args[2] : 1);
            if (adim === "scrap") is.fire = (is.fire || 0) + (typeof k.args[2] === "number" ? k.args[2] : 1);
            if (adim === "complete") is.bitti = true;
            if (adim === "start") is.bitti = false;
            d.events.push({ t: Math.round(k.zaman * 1000), is: is.ad, adim: adim, kullanici: k.kullanici });
          } else if (k.ad === "muayeneKaydet") {
            if (!Array.isArray(d.inspections)) d.inspections = [];
            d.inspections.push({ is: k.args[0], kayit: k.args[1], kullanici: k.kullanici, t: Math.round(k.zaman * 1000) });
          }
        });
        window.tavro.ciz();
        window.tavro.degisti();
        return window.tavro.kaydet();
      }).catch(function () {}).then(function () { kuyrukSuruyor = false; });
    }

    function kullanicilariCiz() {
      var g = $("kul-listesi");
      g.textContent = "";
      kullanicilar.forEach(function (u, i) {
        var tr = el("tr");
        hucre(tr, u.name); hucre(tr, u.role);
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
    document.addEventListener("tavro-hazir", function () { setInterval(kuyrukAl, 3000); kuyrukAl(); });
    return;
  }

  // Ağ istemcisi
  document.body.classList.add("uzak");
  $("masaustu-menu").hidden = true;
  document.querySelectorAll("main > section").forEach(function (s) { s.hidden = s.id !== "ekran-uzak"; });
  $("durum").textContent = "Atölye ağı";
  var jeton = sessionStorage.getItem("tavro_jeton"), kim = JSON.parse(sessionStorage.getItem("tavro_kim") || "null");
  var etiket = "", durum = null, yoklama = null, yoklaniyor = false, acik = {}, notlar = {};

  function api(yontem, yol, govde) {
    var b = { "Content-Type": "application/json" };
    if (jeton) b.Authorization = "Bearer " + jeton;
    if (yontem === "GET" && etiket && yol === "/api/durum") b["If-None-Match"] = etiket;
    return fetch(yol, { method: yontem, headers: b, body: govde ? JSON.stringify(govde) : undefined, cache: "no-store" });
  }
  function hataGoster(metin, yeniden) {
    $("uzak-hata").hidden = !metin;
    $("uzak-hata-metni").textContent = metin || "";
    $("uzak-yeniden").onclick = yeniden || null;
  }
  function oturumBitti() {
    jeton = null; etiket = ""; durum = null;
    sessionStorage.removeItem("tavro_jeton"); sessionStorage.removeItem("tavro_kim");
    girisEkrani();
  }

  function kullanicilariAl() {
    var s = $("uzak-kullanici"), sonuc = $("uzak-giris-sonuc");
    fetch("/api/kullanicilar", { cache: "no-store" }).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.json();
    }).then(function (r) {
      s.textContent = "";
      r.liste.forEach(function (u) { var o = el("option", "", u.ad + " (" + u.rol + ")"); o.value = JSON.stringify(u.id); s.appendChild(o); });
      sonuc.textContent = r.liste.length ? "" : "Tanımlı ağ kullanıcısı yok; masaüstünden ekleyin.";
    }).catch(function () {
      sonuc.textContent = "Kullanıcılar alınamadı: sunucuya ulaşılamıyor. ";
      dugme(sonuc, "Yeniden dene", kullanicilariAl);
    });
  }
  function girisEkrani() {
    $("uzak-giris").hidden = false; $("uzak-ana").hidden = true;
    yoklamaDurdur();
    kullanicilariAl();
  }
  function anaEkran() {
    $("uzak-giris").hidden = true; $("uzak-ana").hidden = false;
    $("uzak-kim").textContent = kim ? kim.name + " · " + kim.role : "";
    yoklamaBaslat();
  }

  // Durum yoklaması: sekme görünürken 3 saniyede bir, üst üste binmeden
  function yoklamaBaslat() {
    if (document.hidden || !jeton) return;
    durumAl();
    if (!yoklama) yoklama = setInterval(durumAl, 3000);
  }
  function yoklamaDurdur() { if (yoklama) { clearInterval(yoklama); yoklama = null; } }
  document.addEventListener("visibilitychange", function () {
    if (document.hidden) yoklamaDurdur(); else if (!$("uzak-ana").hidden) yoklamaBaslat();
  });

  function durumAl() {
    if (yoklaniyor) return;
    yoklaniyor = true;
    api("GET", "/api/durum").then(function (r) {
      if (r.status === 401) { oturumBitti(); return null; }
      if (r.status === 304) return null;
      if (!r.ok) throw new Error("HTTP " + r.status);
      etiket = r.headers.get("ETag") || "";
      return r.json();
    }).then(function (a) {
      hataGoster("");
      if (!a) return;
      durum = a.durum || {};
      $("uzak-surum").textContent = "sürüm " + a.surum;
      ciz();
    }).catch(function () {
      hataGoster("Sunucuya ulaşılamıyor.", function () { hataGoster(""); durumAl(); });
    }).then(function () { yoklaniyor = false; });
  }

  // Bir işlem gönderilir; düğmesi sunucu yanıtlayana dek bekler (çift dokunuş iki kez göndermez,
  // kartlar arada yeniden çizilse de)
  var gidenler = {};
  function islemDugmesi(ust, metin, anahtar, f, sinif) {
    var b = dugme(ust, metin, f, sinif);
    if (gidenler[anahtar]) { b.disabled = true; b.textContent = "Gönderiliyor…"; }
    return b;
  }
  function gonder(anahtar, ad, args, mesaj, bitince) {
    if (gidenler[anahtar]) return;
    gidenler[anahtar] = true;
    $("uzak-sonuc").textContent = "";
    ciz();
    api("POST", "/api/islem", { ad: ad, args: args }).then(function (r) {
      if (r.status === 401) { oturumBitti(); return; }
      if (!r.ok) throw new Error(r.status === 400 ? "sunucu kabul etmedi" : "HTTP " + r.status);
      $("uzak-sonuc").textContent = mesaj + " gönderildi.";
      hataGoster("");
      if (bitince) bitince();
    }).catch(function (e) {
      hataGoster(mesaj + " gönderilemedi (" + (e.message || "bağlantı yok") + ").", function () { hataGoster(""); gonder(anahtar, ad, args, mesaj, bitince); });
    }).then(function () { delete gidenler[anahtar]; if (durum) ciz(); });
  }

  function ciz() {
    var g = $("uzak-isler");
    g.textContent = "";
    var isler = (durum && Array.isArray(durum.isler)) ? durum.isler : [];
    $("uzak-bos").hidden = isler.length > 0;
    isler.forEach(function (is) {
      var k = el("article", "is-karti" + (is.bitti ? " bitti" : ""));
      k.appendChild(el("h3", "", is.ad));
      k.appendChild(el("p", "sayilar", "Adet " + is.adet + " · üretilen " + (is.uretilen || 0) + " · fire " + (is.fire || 0) + " · " + (is.bitti ? "Bitti" : "Sürüyor")));
      var d = el("div", "dugmeler");
      k.appendChild(d);
      var panel = el("div");
      k.appendChild(panel);
      function panelAc(tur) { acik[is.ad] = acik[is.ad] === tur ? null : tur; panelCiz(); }
      function panelCiz() {
        panel.textContent = "";
        if (acik[is.ad] === "bitir") {
          panel.className = "onay";
          islemDugmesi(panel, "Evet, bitir", is.ad + "|bitir", function () {
            gonder(is.ad + "|bitir", "action", [is.ad, "complete"], is.ad + ": bitiş", function () { acik[is.ad] = null; });
          }, "kotu uzak-bitir-onay");
          dugme(panel, "Vazgeç", function () { acik[is.ad] = null; panelCiz(); });
        } else if (acik[is.ad] === "muayene") {
          panel.className = "muayene";
          var not = el("textarea", "uzak-not");
          not.placeholder = "Not (ret nedeni, ölçü …)";
          not.value = notlar[is.ad] || "";
          not.oninput = function () { notlar[is.ad] = not.value; };
          panel.appendChild(not);
          var s = el("div", "onay");
          panel.appendChild(s);
          ["uygun", "ret"].forEach(function (sonuc) {
            var anahtar = is.ad + "|muayene-" + sonuc;
            islemDugmesi(s, sonuc === "uygun" ? "Uygun" : "Ret", anahtar, function () {
              var kayit = { sonuc: sonuc, not: not.value.trim(), zaman: Date.now() };
              gonder(anahtar, "muayeneKaydet", [is.ad, kayit], is.ad + ": muayene (" + sonuc + ")", function () { acik[is.ad] = null; notlar[is.ad] = ""; });
            }, sonuc === "uygun" ? "iyi uzak-muayene-uygun" : "kotu uzak-muayene-ret");
          });
        } else {
          panel.className = "";
        }
      }
      if (!is.bitti) {
        islemDugmesi(d, "Üretim +1", is.ad + "|uretim", function () { gonder(is.ad + "|uretim", "action", [is.ad, "produce", 1], is.ad + ": üretim"); }, "ana uretim");
        islemDugmesi(d, "Fire +1", is.ad + "|fire", function () { gonder(is.ad + "|fire", "action", [is.ad, "scrap", 1], is.ad + ": fire"); }, "fire");
        dugme(d, "Muayene", function () { panelAc("muayene"); }, "muayene-ac");
        dugme(d, "Bitir…", function () { panelAc("bitir"); }, "bitir");
      } else {
        islemDugmesi(d, "Yeniden aç", is.ad + "|ac", function () { gonder(is.ad + "|ac", "action", [is.ad, "start"], is.ad + ": yeniden açma"); }, "yeniden-ac");
      }
      panelCiz();
      g.appendChild(k);
    });
  }

  $("uzak-giris").onsubmit = function (e) {
    e.preventDefault();
    var pin = $("uzak-pin").value, sonuc = $("uzak-giris-sonuc"), b = $("uzak-gir");
    if (!$("uzak-kullanici").value) { sonuc.textContent = "Önce adınızı seçin."; return; }
    // boş PIN gönderilmez (kilide sayılmasın)
    if (!pin.trim()) { sonuc.textContent = "PIN girin."; $("uzak-pin").focus(); return; }
    b.disabled = true;
    b.textContent = "Giriş yapılıyor…";
    sonuc.textContent = "";
    api("POST", "/api/giris", { id: JSON.parse($("uzak-kullanici").value), pin: pin }).then(function (r) {
      return r.json().then(function (j) { return { kod: r.status, j: j }; }, function () { return { kod: r.status, j: {} }; });
    }).then(function (s) {
      if (s.kod === 200) {
        jeton = s.j.token; kim = s.j.kullanici;
        sessionStorage.setItem("tavro_jeton", jeton); sessionStorage.setItem("tavro_kim", JSON.stringify(kim));
        $("uzak-pin").value = "";
        anaEkran();
      } else {
        sonuc.textContent = s.kod === 429 ? "Çok fazla hatalı deneme; birkaç dakika sonra yeniden deneyin." : s.kod === 403 ? "PIN yanlış." : "Giriş yapılamadı (HTTP " + s.kod + ").";
      }
    }).catch(function () {
      sonuc.textContent = "Sunucuya ulaşılamıyor; bağlantıyı denetleyip yeniden deneyin.";
    }).then(function () { b.disabled = false; b.textContent = "Giriş"; });
  };
  $("uzak-cikis").onclick = function () {
    api("POST", "/api/cikis").catch(function () {}).then(oturumBitti);
  };
  window.__tavroEkran = "uzak";
  if (jeton) anaEkran(); else girisEkrani();
})();
