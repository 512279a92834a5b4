// Atölye ağı: masaüstünde sunucu ve kuyruk, ağ istemcisinde giriş, durum ve işlemler.
(function () {
  "use strict";
  function $(id) { return document.getElementById(id); }
  function hucre(tr, m) { var td = document.createElement("td"); td.textContent = m; tr.appendChild(td); return td; }
  function dugme(td, m, f) { var b = document.createElement("button"); b.textContent = m; b.onclick = f; td.appendChild(b); return b; }

  function pinOzeti(pin) {
    return crypto.subtle.digest("SHA-256", new TextEncoder().encode("pirem|" + pin.trim())).then(function (h) {
      return Array.prototype.map.call(new Uint8Array(h), function (b) { return ("0" + b.toString(16)).slice(-2); }).join("");
    });
  }

  if (!window.__TAVRO_UZAK__) {
    var kopru = window.kopru;
    if (!kopru) return;
    var kullanicilar = [], zamanlayici = null;

    function durumGoster(r) {
      $("lan-durum").textContent = r.ok ? (r.acik ? "Açık" : "Kapalı") : "Açılamadı: " + r.hata;
      var l = $("lan-adresler");
      l.textContent = "";
      (r.adresler || []).forEach(function (a) { var li = document.createElement("li"); li.textContent = a; l.appendChild(li); });
      if (r.acik && !zamanlayici) zamanlayici = setInterval(kuyrukAl, 3000);
      if (!r.acik && zamanlayici) { clearInterval(zamanlayici); zamanlayici = null; }
    }

    // Cihazlardan gelen işlemler sayfanın durumuna uygulanır ve kaydedilir
    function kuyrukAl() {
      kopru.lan_kuyruk().then(function (r) {
        if (!r.ok || !r.liste.length) return;
        var d = window.tavro.durum();
        r.liste.forEach(function (k) {
          var is = d.isler.filter(function (x) { return x.ad === k.args[0]; })[0];
          var li = document.createElement("li");
          li.textContent = new Date(k.zaman * 1000).toLocaleTimeString("tr-TR") + " " + (k.kullanici || "?") + ": " + k.ad + " " + JSON.stringify(k.args);
          $("lan-gelenler").prepend(li);
          if (k.ad === "action" && is) {
            var adim = k.args[1];
            if (adim === "produce") is.uretilen = (is.uretilen || 0) + (typeof k.args[2] === "number" ? k.args[2] : 1);
            if (adim === "scrap") is.fire = (is.fire || 0) + 1;
            if (adim === "complete") is.bitti = true;
            if (adim === "start") is.bitti = false;
            d.events.push({ t: Math.round(k.zaman * 1000), is: is.ad, adim: adim, kullanici: k.kullanici });
          } else if (k.ad === "muayeneKaydet") {
            d.inspections = d.inspections || [];
            d.inspections.push({ is: k.args[0], kayit: k.args[1], kullanici: k.kullanici, t: Math.round(k.zaman * 1000) });
          }
        });
        window.tavro.ciz();
        window.tavro.degisti();
        window.__tavroFlush();
      });
    }

    function kullanicilariCiz() {
      var g = $("kul-listesi");
      g.textContent = "";
      kullanicilar.forEach(function (u, i) {
        var tr = document.createElement("tr");
        hucre(tr, u.name); hucre(tr, u.role);
        dugme(hucre(tr, ""), "Sil", function () { kullanicilar.splice(i, 1); kullanicilariKaydet(); });
        g.appendChild(tr);
      });
    }
    function kullanicilariKaydet() {
      kullanicilariCiz();
      return kopru.veri_yaz({ tavro_users: JSON.stringify(kullanicilar) });
    }
    $("kullanici-formu").onsubmit = function (e) {
      e.preventDefault();
      pinOzeti($("kul-pin").value).then(function (h) {
        kullanicilar.push({ id: "u" + Date.now().toString(36), name: $("kul-ad").value.trim(), role: $("kul-rol").value, pinHash: h });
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
        kullanicilariCiz();
      });
      kopru.lan_durum().then(durumGoster);
    });
    kopru.lan_durum().then(function (r) { if (r.acik) durumGoster(r); });
    return;
  }

  // Ağ istemcisi
  document.querySelector("nav").hidden = true;
  document.querySelectorAll("main > section").forEach(function (s) { s.hidden = s.id !== "ekran-uzak"; });
  $("durum").textContent = "Atölye ağı";
  var jeton = sessionStorage.getItem("tavro_jeton"), kim = JSON.parse(sessionStorage.getItem("tavro_kim") || "null");
  var etiket = "", durum = null, yoklama = null;

  function api(yontem, yol, govde) {
    var b = { "Content-Type": "application/json" };
    if (jeton) b.Authorization = "Bearer " + jeton;
    if (yontem === "GET" && etiket && yol === "/api/durum") b["If-None-Match"] = etiket;
    return fetch(yol, { method: yontem, headers: b, body: govde ? JSON.stringify(govde) : undefined, cache: "no-store" });
  }
  function girisEkrani() {
    $("uzak-giris").hidden = false; $("uzak-ana").hidden = true;
    if (yoklama) { clearInterval(yoklama); yoklama = null; }
    fetch("/api/kullanicilar").then(function (r) { return r.json(); }).then(function (r) {
      var s = $("uzak-kullanici");
      s.textContent = "";
      r.liste.forEach(function (u) { var o = document.createElement("option"); o.value = JSON.stringify(u.id); o.textContent = u.ad + " (" + u.rol + ")"; s.appendChild(o); });
    });
  }
  function anaEkran() {
    $("uzak-giris").hidden = true; $("uzak-ana").hidden = false;
    $("uzak-kim").textContent = kim ? kim.name + " · " + kim.role : "";
    durumAl();
    if (!yoklama) yoklama = setInterval(durumAl, 3000);
  }
  function durumAl() {
    api("GET", "/api/durum").then(function (r) {
      if (r.status === 401) { jeton = null; sessionStorage.removeItem("tavro_jeton"); girisEkrani(); return null; }
      if (r.status === 304) return null;
      etiket = r.headers.get("ETag") || "";
      return r.json();
    }).then(function (a) {
      if (!a) return;
      durum = a.durum || {};
      $("uzak-surum").textContent = "sürüm " + a.surum;
      ciz();
    });
  }
  function islem(ad, args, mesaj) {
    api("POST", "/api/islem", { ad: ad, args: args }).then(function (r) {
      $("uzak-sonuc").textContent = r.ok ? mesaj + " gönderildi." : "Gönderilemedi (" + r.status + ")";
    });
  }
  function ciz() {
    var g = $("uzak-isler");
    g.textContent = "";
    (durum.isler || []).forEach(function (is) {
      var tr = document.createElement("tr");
      hucre(tr, is.ad); hucre(tr, is.adet); hucre(tr, is.uretilen || 0); hucre(tr, is.bitti ? "Bitti" : "Sürüyor");
      var td = hucre(tr, "");
      dugme(td, "Üretim +1", function () { islem("action", [is.ad, "produce", 1], is.ad + ": üretim"); }).className = "uretim";
      dugme(td, "Bitir", function () { islem("action", [is.ad, "complete"], is.ad + ": bitiş"); });
      dugme(td, "Muayene: uygun", function () { islem("muayeneKaydet", [is.ad, { sonuc: "uygun", zaman: Date.now() }], is.ad + ": muayene"); });
      g.appendChild(tr);
    });
  }
  $("uzak-gir").onclick = function () {
    api("POST", "/api/giris", { id: JSON.parse($("uzak-kullanici").value), pin: $("uzak-pin").value }).then(function (r) {
      return r.json().then(function (j) { return { kod: r.status, j: j }; });
    }).then(function (s) {
      if (s.kod === 200) {
        jeton = s.j.token; kim = s.j.kullanici;
        sessionStorage.setItem("tavro_jeton", jeton); sessionStorage.setItem("tavro_kim", JSON.stringify(kim));
        $("uzak-pin").value = "";
        anaEkran();
      } else {
        $("uzak-giris-sonuc").textContent = s.kod === 429 ? "Çok fazla hatalı deneme; bir süre sonra yeniden deneyin." : "PIN yanlış.";
      }
    });
  };
  $("uzak-cikis").onclick = function () {
    api("POST", "/api/cikis").then(function () { jeton = null; etiket = ""; sessionStorage.removeItem("tavro_jeton"); girisEkrani(); });
  };
  window.__tavroEkran = "uzak";
  if (jeton) anaEkran(); else girisEkrani();
})();
