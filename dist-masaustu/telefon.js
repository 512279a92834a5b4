// Ağ istemcisi (telefon, atölye terminali): PIN ile giriş, işlerin kartları, üretim, fire, muayene
// ve bitiş. Her işlemin telefonda üretilen bir kimliği var: sonucu bilinmeyen işlem aynı kimlikle
// kendiliğinden yeniden gönderilir, masaüstü onu bir kez uygular ve uyguladıklarını durumda yayımlar.
// Sunucu tekrarlanan kimliğin akıbetini söyler (bekliyor, alındı, işlendi, ret): telefon ne kadar uzak
// kalmış olursa olsun gerçeği gösterir. Yeniden deneme ilk gönderimden en çok bir gün sürer.
(function () {
  "use strict";
  if (!window.__TAVRO_UZAK__) return;
  function $(id) { return document.getElementById(id); }
  function el(ad, sinif, metin) { var e = document.createElement(ad); if (sinif) e.className = sinif; if (metin !== undefined) e.textContent = metin; return e; }
  function dugme(ust, m, sinif, eylem) { var b = el("button", sinif || "", m); b.type = "button"; if (eylem) b.dataset.eylem = eylem; ust.appendChild(b); return b; }

  // Süreler (ms); testler sayfa betiklerinden önce window.__tavroSureler ile kısaltabilir
  // ufuk: sunucunun kimlikleri hatırladığından (iki gün) kısa
  var SURE = Object.assign({ istek: 8000, yoklama: 3000, islenmedi: 15000, eski: 10000, islendiGoster: 10000, yenidenEnCok: 15000, ufuk: 86400000 }, window.__tavroSureler || {});
  var ADET_SINIRI = 10000;
  var ROL_ADI = { admin: "yönetici", planner: "planlamacı", operator: "operatör", quality: "kalite" };
  // Sunucunun ve masaüstünün kısa ret kodları
  var RET_METNI = {
    "tur": "bu işlem türü kabul edilmedi", "adim": "bu adım kabul edilmedi", "adet": "adet geçersiz",
    "bicim": "işlem biçimi geçersiz", "kimlik": "işlem kimliği geçersiz", "boyut": "işlem çok büyük",
    "koken": "başka bir siteden gelen istek", "icerik_turu": "istek türü geçersiz",
    "is-yok": "iş masaüstünde bulunamadı", "gecersiz": "masaüstü işlemi geçersiz buldu",
    "kayit": "masaüstü kaydı okuyamadı", "kullanici": "kullanıcı masaüstünde silindi ya da yeniden oluşturuldu"
  };

  document.body.classList.add("uzak");
  $("masaustu-menu").hidden = true;
  document.querySelectorAll("main > section").forEach(function (s) { s.hidden = s.id !== "ekran-uzak"; });
  $("durum").textContent = "Atölye ağı";

  var jeton = sessionStorage.getItem("tavro_jeton"), kim = okuJson(sessionStorage, "tavro_kim", null);
  // Masaüstünün eşleştirme adresi: "#eslestir=KOD&k=KULLANICI"; kod adreste kalmaz
  var eslestirme = okuJson(sessionStorage, "tavro_eslestirme", null);
  (function () {
    var m = /^#eslestir=(\d{6,12})&k=([^&]*)$/.exec(location.hash);
    if (!m) return;
    try { eslestirme = { kod: m[1], k: decodeURIComponent(m[2]) }; } catch (e) { return; }
    sessionStorage.setItem("tavro_eslestirme", JSON.stringify(eslestirme));
    history.replaceState(null, "", location.href.split("#")[0]);
  })();
  var etiket = "", durum = null, yoklamaZamani = null, yoklaniyor = false, sonBasari = 0, baglantiHata = "";
  // Bekleyen ve sonucu gösterilen işlemler, kimlikleriyle; sekme yenilense de kalır
  var islemler = okuJson(sessionStorage, "tavro_islemler", {});
  var acik = {}, notlar = {}, kartlar = new Map(), islenenler = {};

  function okuJson(depo, ad, varsayilan) {
    try { var v = JSON.parse(depo.getItem(ad) || "null"); return v === null ? varsayilan : v; } catch (e) { return varsayilan; }
  }
  function islemleriSakla() { sessionStorage.setItem("tavro_islemler", JSON.stringify(islemler)); }
  function cihazlar() { return okuJson(localStorage, "tavro_cihazlar", {}); }

  function yeniKimlik() {
    var b = crypto.getRandomValues(new Uint8Array(16)), s = "";
    for (var i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  // Her istek bir süre sınırıyla: yanıtsız kalan istek yoklamayı ve düğmeleri kilitlemez. Gövde de sınırın
  // içinde okunur: başlıkları gelip gövdesi gelmeyen yanıt (bağlantı yolda kaldı) da kesilir.
  function istek(yontem, yol, govde, ekBaslik) {
    var b = {};
    if (govde !== undefined) b["Content-Type"] = "application/json";
    if (jeton && yol !== "/api/kullanicilar") b.Authorization = "Bearer " + jeton;
    for (var k in ekBaslik || {}) b[k] = ekBaslik[k];
    var kes = new AbortController(), t = setTimeout(function () { kes.abort(); }, SURE.istek);
    return fetch(yol, { method: yontem, headers: b, body: govde !== undefined ? JSON.stringify(govde) : undefined, cache: "no-store", signal: kes.signal })
      .then(function (r) {
        return r.text().then(function (metin) {
          return { status: r.status, ok: r.ok, headers: r.headers, json: function () { return Promise.resolve().then(function () { return JSON.parse(metin); }); } };
        });
      })
      .finally(function () { clearTimeout(t); });
  }
  function jsonOku(r) { return r.json().catch(function () { return {}; }); }
  function bekleSn(r) { var s = parseInt(r.headers.get("Retry-After") || "", 10); return s > 0 ? s : 0; }
  function sureMetni(sn) { return sn >= 120 ? Math.ceil(sn / 60) + " dakika" : sn + " saniye"; }

  // Bağlantı durumu işlemlerin sonuçlarından ayrı gösterilir
  function baglantiGoster() {
    var b = $("uzak-baglanti"), m = "", eski = sonBasari && Date.now() - sonBasari > SURE.eski;
    if (baglantiHata) m = baglantiHata;
    if (eski) m = (m ? m + " " : "") + "Sayılar " + Math.round((Date.now() - sonBasari) / 1000) + " sn önce güncellendi; eski olabilir.";
    b.textContent = m;
    b.hidden = !m;
    $("uzak-isler").classList.toggle("eski", !!eski);
  }
  setInterval(function () { if (!$("uzak-ana").hidden) baglantiGoster(); }, 1000);

  var duyuruSayaci = 0;
  function duyur(metin, acil) {
    // aynı metin yeniden okunsun diye içerik her seferinde yenilenir
    var d = $(acil ? "uzak-uyari" : "uzak-duyuru");
    d.textContent = metin + (duyuruSayaci++ % 2 ? "\u200b" : "");
  }

  function kullanicilariAl() {
    var s = $("uzak-kullanici"), sonuc = $("uzak-giris-sonuc");
    istek("GET", "/api/kullanicilar").then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.json();
    }).then(function (r) {
      var secili = s.value;
      s.textContent = "";
      r.liste.forEach(function (u) { var o = el("option", "", u.ad + " (" + (ROL_ADI[u.rol] || u.rol) + ")"); o.value = JSON.stringify(u.id); s.appendChild(o); });
      if (eslestirme && r.liste.some(function (u) { return u.id === eslestirme.k; })) secili = JSON.stringify(eslestirme.k);
      if (secili) s.value = secili;
      sahipsizKullanicilar(r.liste);
      if (!r.liste.length) sonuc.textContent = "Tanımlı ağ kullanıcısı yok; masaüstünden ekleyin.";
    }).catch(function () {
      sonuc.textContent = "Kullanıcılar alınamadı: sunucuya ulaşılamıyor. ";
      var b = dugme(sonuc, "Yeniden dene");
      b.onclick = function () { sonuc.textContent = ""; kullanicilariAl(); };
    });
  }
  function girisEkrani(neden) {
    $("uzak-giris").hidden = false; $("uzak-ana").hidden = true;
    yoklamaDurdur();
    $("uzak-giris-sonuc").textContent = neden || "";
    bekleyenleriYaz();
    if (neden) duyur(neden, true);
    if (eslestirme) { $("uzak-eslestirme").value = eslestirme.kod; $("uzak-giris-sonuc").textContent = "Eşleştirme kodu alındı; adınızı seçip PIN'inizi girin."; }
    kullanicilariAl();
  }
  // Giriş ekranında: girişten sonra gidecekler ve gönderilemeyenler (nedeniyle)
  function bekleyenleriYaz() {
    var bekleyen = 0, gitmeyen = [];
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      if (a.durum === "oturum") bekleyen++;
      if (a.durum === "gonderilmedi" || a.durum === "dogrulanmadi") gitmeyen.push(SONUC[a.durum](a));
    });
    $("uzak-giris-bekleyen").textContent = (bekleyen ? bekleyen + " işlem girişten sonra gönderilecek. " : "") + gitmeyen.join(" ");
  }
  // Kullanıcısı artık olmayan (silinmiş ya da yeni kimlikle yeniden oluşturulmuş) bekleyen işlem gitmez
  function sahipsizKullanicilar(liste) {
    var var_ = {};
    liste.forEach(function (u) { var_[JSON.stringify(u.id)] = true; });
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      if (a.durum === "oturum" && a.kul !== undefined && a.kul !== null && !var_[JSON.stringify(a.kul)]) durumDegistir(a, "gonderilmedi", "kullanici");
    });
    bekleyenleriYaz();
  }
  function anaEkran() {
    $("uzak-giris").hidden = true; $("uzak-ana").hidden = false;
    $("uzak-kim").textContent = kim ? kim.name + " · " + (ROL_ADI[kim.role] || kim.role) : "";
    yoklamaBaslat();
    // oturum düşerken bekleyenler (aynı kimlikle) şimdi gider
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      // başka bir kullanıcı girdiyse öncekinin işlemi onun adına gitmez (görünür kalır, kapatılabilir)
      if (a.kul && kim && a.kul !== kim.id) return;
      if (suruyor(a) && ufkuGecti(a)) { durumDegistir(a, "dogrulanmadi"); return; }
      if (a.durum === "oturum" || a.durum === "gidiyor" || a.durum === "yeniden") gonderIstegi(a);
    });
  }
  function oturumBitti(neden) {
    jeton = null; etiket = "";
    sessionStorage.removeItem("tavro_jeton"); sessionStorage.removeItem("tavro_kim");
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      if (a.durum === "gidiyor" || a.durum === "yeniden") { a.durum = "oturum"; clearTimeout(a.zaman); }
    });
    islemleriSakla();
    girisEkrani(neden);
  }

  // Durum yoklaması: sekme görünürken, bir önceki bitince (başarısız da olsa) yeniden
  function yoklamaBaslat() {
    if (document.hidden || !jeton || yoklamaZamani) return;
    durumAl();
  }
  function yoklamaDurdur() { clearTimeout(yoklamaZamani); yoklamaZamani = null; }
  function sonrakiYoklama() {
    clearTimeout(yoklamaZamani);
    yoklamaZamani = (!document.hidden && jeton) ? setTimeout(durumAl, SURE.yoklama) : null;
  }
  document.addEventListener("visibilitychange", function () {
    if (document.hidden) yoklamaDurdur(); else if (!$("uzak-ana").hidden) yoklamaBaslat();
  });

  function durumAl() {
    yoklamaZamani = null;
    if (yoklaniyor) return;
    yoklaniyor = true;
    istek("GET", "/api/durum", undefined, etiket ? { "If-None-Match": etiket } : null).then(function (r) {
      if (r.status === 401) { oturumBitti("Oturum sona erdi; yeniden giriş yapın."); return null; }
      if (r.status === 304) return 0;
      if (!r.ok) throw new Error("HTTP " + r.status);
      var e = r.headers.get("ETag") || "";
      return r.json().then(function (a) { etiket = e; return a; });
    }).then(function (a) {
      if (a === null) return;
      sonBasari = Date.now(); baglantiHata = "";
      if (a) {
        durum = a.durum || {};
        $("uzak-surum").textContent = "sürüm " + a.surum;
        var degisen = islenenleriAl();
        ciz();
        degisen.forEach(function (id) { kartSonuclari(id); });
      }
      akibetleriSor();
      baglantiGoster();
    }).catch(function () {
      baglantiHata = "Sunucuya ulaşılamıyor; yeniden deneniyor.";
      baglantiGoster();
    }).then(function () { yoklaniyor = false; if (jeton) sonrakiYoklama(); });
  }

  // Masaüstünün uyguladığı kimlikler: [{id, sonuc}] ("ok" ya da ret kodu)
  function islenenleriAl() {
    islenenler = {};
    var l = durum && Array.isArray(durum.lanIslenen) ? durum.lanIslenen : [];
    for (var i = 0; i < l.length; i++) if (l[i] && typeof l[i].id === "string") islenenler[l[i].id] = l[i].sonuc || "ok";
    var degisen = {};
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      if (!(id in islenenler) || a.durum === "islendi" || a.durum === "ret") return;
      clearTimeout(a.zaman);
      if (islenenler[id] === "ok") durumDegistir(a, "islendi");
      else durumDegistir(a, "ret", islenenler[id]);
      degisen[a.is] = true;
    });
    return Object.keys(degisen);
  }

  // Gönderilmiş ama durumda görülmemiş işlemlerin akıbeti aynı kimlikle sorulur (tekrar uygulanmaz)
  function akibetleriSor() {
    Object.keys(islemler).forEach(function (id) {
      var a = islemler[id];
      if ((a.durum !== "gonderildi" && a.durum !== "islenmedi") || a.soruluyor || (kim && a.kul && a.kul !== kim.id)) return;
      a.soruluyor = true;
      istek("POST", "/api/islem", { ad: a.ad, args: a.args, kimlik: a.id }).then(jsonOku).then(function (j) {
        if (islemler[a.id] === a && (a.durum === "gonderildi" || a.durum === "islenmedi")) { akibet(a, j); kartSonuclari(a.is); }
      }).catch(function () {}).then(function () { a.soruluyor = false; });
    });
  }
  // Sunucunun 200 yanıtı: yeni kimlikte {"ok": true}, tekrarda akıbetiyle
  function akibet(a, j) {
    if (j && j.tekrar && j.durum === "islendi") durumDegistir(a, "islendi");
    else if (j && j.tekrar && j.durum === "ret") durumDegistir(a, "ret", j.hata || "gecersiz");
    else if (a.id in islenenler) durumDegistir(a, islenenler[a.id] === "ok" ? "islendi" : "ret", islenenler[a.id] === "ok" ? undefined : islenenler[a.id]);
    else if (a.durum !== "gonderildi" && a.durum !== "islenmedi") durumDegistir(a, "gonderildi");
  }
  function ufkuGecti(a) { return a.ilk && Date.now() - a.ilk > SURE.ufuk; }

  var SONUC = {
    gidiyor: function (a) { return a.metin + ": gönderiliyor…"; },
    yeniden: function (a) {
      return a.metin + ": " + (a.neden === "kuyruk_dolu" ? "masaüstünün kuyruğu dolu" : a.neden === "disk" ? "masaüstü diske yazamadı" : "sonuç bekleniyor") + ", yeniden deneniyor" + (a.deneme > 1 ? " (" + a.deneme + ". deneme)" : "") + ".";
    },
    oturum: function (a) { return a.metin + ": oturum sona erdi; girişten sonra gönderilecek."; },
    gonderildi: function (a) { return a.metin + " gönderildi; masaüstü işleyecek."; },
    islenmedi: function (a) { return a.metin + " gönderildi, ama masaüstü henüz işlemedi."; },
    islendi: function (a) { return a.metin + ": işlendi."; },
    gonderilmedi: function (a) { return a.metin + " gönderilmedi: " + (RET_METNI[a.hata] || a.hata) + "."; },
    dogrulanmadi: function (a) { return a.metin + ": masaüstü aldığını doğrulamadı; masaüstünde denetleyin."; },
    ret: function (a) { return a.metin + " kabul edilmedi: " + (RET_METNI[a.hata] || a.hata) + "."; }
  };
  function durumDegistir(a, yeni, hata) {
    a.durum = yeni;
    if (hata !== undefined) a.hata = hata;
    a.an = Date.now();
    islemleriSakla();
    duyur(SONUC[yeni](a), yeni === "ret" || yeni === "gonderilmedi" || yeni === "dogrulanmadi");
    if (yeni === "gonderildi") a.zaman = setTimeout(function () {
      if (a.durum === "gonderildi") { durumDegistir(a, "islenmedi"); kartSonuclari(a.is); }
    }, SURE.islenmedi);
    if (yeni === "islendi") setTimeout(function () {
      if (islemler[a.id] === a && a.durum === "islendi") { delete islemler[a.id]; islemleriSakla(); kartSonuclari(a.is); }
    }, SURE.islendiGoster);
  }

  // Bir işlem: kimliği bir kez üretilir, her deneme aynı kimlikle gider
  function gonder(isId, ad, args, metin, tur) {
    var a = { id: yeniKimlik(), is: isId, tur: tur, ad: ad, args: args, metin: metin, durum: "gidiyor", deneme: 0, kul: kim && kim.id, ilk: Date.now() };
    islemler[a.id] = a;
    sonDokunulan = a.id;
    islemleriSakla();
    kartSonuclari(isId, true);
    gonderIstegi(a);
    return a;
  }
  function gonderIstegi(a) {
    clearTimeout(a.zaman);
    a.deneme++;
    if (a.durum !== "yeniden") a.durum = "gidiyor";
    var g = { ad: a.ad, args: a.args, kimlik: a.id };
    istek("POST", "/api/islem", g).then(function (r) {
      return jsonOku(r).then(function (j) { return { r: r, j: j }; });
    }).then(function (s) {
      if (islemler[a.id] !== a || a.durum === "islendi" || a.durum === "ret") return;
      var kod = s.r.status;
      if (kod === 200) akibet(a, s.j);
      else if (kod === 401) { a.durum = "oturum"; islemleriSakla(); oturumBitti("Oturum sona erdi; yeniden giriş yapın."); }
      else if (kod === 400 || kod === 403 || kod === 404 || kod === 413 || kod === 415) durumDegistir(a, "ret", (s.j && s.j.hata) || "HTTP " + kod);
      else { a.neden = s.j && s.j.hata; yenidenDene(a, bekleSn(s.r)); }
    }, function () {
      if (islemler[a.id] !== a || a.durum === "islendi" || a.durum === "ret") return;
      a.neden = "";
      yenidenDene(a, 0);
    }).then(function () { kartSonuclari(a.is); });
  }
  // Sonucu bilinmiyor (yanıt gelmedi, süre doldu, sunucu meşgul): artan aralıklarla aynı kimlikle
  function yenidenDene(a, sn) {
    // ufuktan sonra sunucu kimliği unutmuş olabilir: yeniden göndermek iki kez uygulatabilir
    if (ufkuGecti(a)) { durumDegistir(a, "dogrulanmadi"); return; }
    var bekle = Math.max(sn * 1000, Math.min(SURE.yenidenEnCok, 1000 * Math.pow(2, Math.min(a.deneme - 1, 4))));
    if (a.durum !== "yeniden") durumDegistir(a, "yeniden");
    else { islemleriSakla(); duyur(SONUC.yeniden(a)); }
    a.zaman = setTimeout(function () {
      if (islemler[a.id] !== a || a.durum !== "yeniden") return;
      if (!jeton) { a.durum = "oturum"; islemleriSakla(); return; }
      gonderIstegi(a);
    }, bekle);
  }
  function suruyor(a) { return a.durum === "gidiyor" || a.durum === "yeniden" || a.durum === "oturum"; }

  // Kartlar işin kimliğiyle eşlenir; yeni sürümde yalnız değişen kart güncellenir, odak ve yazılan
  // not yerinde kalır
  function isKimligi(is) { return is && typeof is.pid === "string" && is.pid ? is.pid : null; }
  function sayilar(is) {
    return "Adet " + is.adet + " · üretilen " + (is.uretilen || 0) + " · fire " + (is.fire || 0) + " · " + (is.bitti ? "Bitti" : "Sürüyor");
  }
  // Kartın ve düğmelerinin kalıpları bir kez kurulur, her kart kopyalanarak yapılır (büyük atölyede hızlı)
  var KALIP = (function () {
    var k = el("article", "is-karti");
    var panel = el("div", "panel");
    panel.hidden = true;
    k.append(el("h3"), el("p", "sayilar"), el("div", "dugmeler"), panel, el("ul", "is-sonuclari"));
    var acik = el("div", "dugmeler");
    dugme(acik, "Üretim +1", "ana uretim", "uretim");
    dugme(acik, "Fire +1", "fire", "fire");
    [dugme(acik, "Muayene", "muayene-ac", "panel-muayene"), dugme(acik, "Bitir…", "bitir", "panel-bitir")]
      .forEach(function (x) { x.setAttribute("aria-expanded", "false"); });
    var bitmis = el("div", "dugmeler");
    dugme(bitmis, "Yeniden aç", "yeniden-ac", "ac");
    return { kart: k, acik: acik, bitmis: bitmis };
  })();
  function kartYap(id) {
    var k = KALIP.kart.cloneNode(true);
    k.dataset.is = id;
    var c = { el: k, baslik: k.children[0], sayi: k.children[1], dugmeler: k.children[2], panel: k.children[3], sonuc: k.children[4], imza: "", bitti: null, is: null };
    c.panel.id = "panel-" + id;
    return c;
  }
  function dugmeleriKur(c, bitti) {
    var d = (bitti ? KALIP.bitmis : KALIP.acik).cloneNode(true);
    d.querySelectorAll("[aria-expanded]").forEach(function (x) { x.setAttribute("aria-controls", c.panel.id); });
    c.el.replaceChild(d, c.dugmeler);
    c.dugmeler = d;
    c.bitti = bitti;
  }
  function kartGuncelle(c, is) {
    c.is = is;
    var imza = is.ad + "\u0000" + sayilar(is);
    if (imza === c.imza) return;
    c.imza = imza;
    c.baslik.textContent = is.ad;
    c.sayi.textContent = sayilar(is);
    c.el.classList.toggle("bitti", !!is.bitti);
    if (c.bitti !== !!is.bitti) {
      var odak = c.el.contains(document.activeElement);
      dugmeleriKur(c, !!is.bitti);
      if (is.bitti) panelKapat(c, false);
      if (odak && !c.el.contains(document.activeElement)) c.dugmeler.firstChild.focus();
      if (c.el.isConnected) dugmeDurumu(c);
    }
  }
  function ciz() {
    var g = $("uzak-isler");
    var isler = (durum && Array.isArray(durum.isler)) ? durum.isler : [];
    var gorulen = new Set(), i = 0, onceki = null;
    var islemli = new Set(Object.keys(islemler).map(function (k) { return islemler[k].is; }));
    for (var n = 0; n < isler.length; n++) {
      var id = isKimligi(isler[n]);
      if (!id || gorulen.has(id)) continue;
      gorulen.add(id);
      var c = kartlar.get(id);
      if (!c) { c = kartYap(id); kartlar.set(id, c); kartGuncelle(c, isler[n]); if (islemli.has(id)) kartSonuclari(id); }
      else kartGuncelle(c, isler[n]);
      // sıra yalnız değiştiyse taşınır (kardeş üzerinden: canlı listede sıra numarası pahalı)
      var yer = onceki ? onceki.nextSibling : g.firstChild;
      if (yer !== c.el) g.insertBefore(c.el, yer);
      onceki = c.el;
      i++;
    }
    kartlar.forEach(function (c, id) {
      if (gorulen.has(id)) return;
      // odaktaki kart gidince odak listeye
      if (c.el.contains(document.activeElement)) g.focus();
      c.el.remove(); kartlar.delete(id);
    });
    $("uzak-bos").hidden = i > 0;
    sahipsizSonuclar();
  }

  function dugmeDurumu(c) {
    var id = c.el.dataset.is;
    c.el.querySelectorAll("button[data-eylem]").forEach(function (b) {
      var tur = b.dataset.eylem;
      var surenVar = Object.keys(islemler).some(function (k) { var a = islemler[k]; return a.is === id && a.tur === tur && suruyor(a); });
      // disabled değil: odak düğmede kalır (klavye kapanmaz), dokunuş yok sayılır
      var s = surenVar ? "true" : "false";
      if (b.getAttribute("aria-disabled") !== s) b.setAttribute("aria-disabled", s);
    });
  }
  var sonDokunulan = null;
  function sonucSatiri(ul, a) {
    var li = el("li", "sonuc-" + a.durum);
    if (a.id === sonDokunulan) li.dataset.son = "1";
    li.appendChild(el("span", "", SONUC[a.durum](a)));
    // sonucu beklenen işlem kapatılamaz; oturumu düşen işlem kapatılırsa girişten sonra gönderilmez
    if (a.durum !== "gidiyor" && a.durum !== "yeniden") {
      var k = dugme(li, "Kapat", "kapat");
      k.setAttribute("aria-label", "Kapat: " + a.metin);
      k.onclick = function () {
        var kart = kartlar.get(a.is);
        delete islemler[a.id]; islemleriSakla(); kartSonuclari(a.is); sahipsizSonuclar();
        if (kart) (kart.dugmeler.querySelector("button") || kart.el).focus();
      };
    }
    ul.appendChild(li);
  }
  function kartSonuclari(id, goster) {
    var c = kartlar.get(id);
    if (!c) { sahipsizSonuclar(); return; }
    c.sonuc.textContent = "";
    Object.keys(islemler).forEach(function (k) { if (islemler[k].is === id) sonucSatiri(c.sonuc, islemler[k]); });
    dugmeDurumu(c);
    // son dokunulan işlemin sonucu, kartı ekrandayken görünür kalır (büyüse de)
    var son = c.sonuc.querySelector("[data-son]");
    if (son) {
      var r = c.el.getBoundingClientRect();
      if (goster || (r.bottom > 0 && r.top < window.innerHeight)) son.scrollIntoView({ block: "nearest" });
    }
  }
  // Kartı artık olmayan işlerin sonuçları ekranın altında sabit durur
  function sahipsizSonuclar() {
    var ul = $("uzak-sahipsiz");
    ul.textContent = "";
    if (!durum) { ul.hidden = true; return; }
    Object.keys(islemler).forEach(function (k) { if (!kartlar.has(islemler[k].is)) sonucSatiri(ul, islemler[k]); });
    ul.hidden = !ul.firstChild;
  }

  // Paneller (muayene, bitiş onayı): aria-expanded, Escape kapatır, odak açan düğmeye döner
  function panelAc(c, tur) {
    if (acik[c.el.dataset.is] === tur) { panelKapat(c, true); return; }
    acik[c.el.dataset.is] = tur;
    var p = c.panel, id = c.el.dataset.is;
    p.textContent = "";
    p.hidden = false;
    if (tur === "bitir") {
      p.className = "panel onay";
      dugme(p, "Evet, bitir", "kotu uzak-bitir-onay", "bitir");
      dugme(p, "Vazgeç", "vazgec", "vazgec");
    } else {
      p.className = "panel muayene";
      var etk = el("label", "", "Muayene notu");
      var not = el("textarea", "uzak-not");
      not.id = "not-" + id;
      etk.htmlFor = not.id;
      not.placeholder = "Not (ret nedeni, ölçü …)";
      not.value = notlar[id] || "";
      not.oninput = function () { notlar[id] = not.value; };
      var s = el("div", "onay");
      p.append(etk, not, s);
      dugme(s, "Uygun", "iyi uzak-muayene-uygun", "muayene-uygun");
      dugme(s, "Ret", "kotu uzak-muayene-ret", "muayene-ret");
    }
    c.dugmeler.querySelectorAll("[aria-expanded]").forEach(function (b) { b.setAttribute("aria-expanded", String(b.dataset.eylem === "panel-" + tur)); });
    dugmeDurumu(c);
    (p.querySelector("textarea") || p.querySelector("button")).focus();
  }
  function panelKapat(c, odakla) {
    var id = c.el.dataset.is, tur = acik[id];
    acik[id] = null;
    c.panel.hidden = true;
    c.panel.textContent = "";
    c.dugmeler.querySelectorAll("[aria-expanded]").forEach(function (b) { b.setAttribute("aria-expanded", "false"); });
    if (odakla) { var a = c.dugmeler.querySelector('[data-eylem="panel-' + tur + '"]') || c.dugmeler.querySelector("button"); if (a) a.focus(); }
  }

  // Tek dinleyici: kartların düğmeleri
  $("uzak-isler").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-eylem]");
    if (!b || b.getAttribute("aria-disabled") === "true") return;
    var kart = b.closest(".is-karti"), c = kart && kartlar.get(kart.dataset.is);
    if (!c || !c.is) return;
    var id = kart.dataset.is, ad = c.is.ad, tur = b.dataset.eylem;
    if (tur === "uretim") gonder(id, "action", [id, "produce", 1], ad + ": üretim +1", tur);
    else if (tur === "fire") gonder(id, "action", [id, "scrap", 1], ad + ": fire +1", tur);
    else if (tur === "ac") gonder(id, "action", [id, "start"], ad + ": yeniden açma", tur);
    else if (tur === "panel-muayene") panelAc(c, "muayene");
    else if (tur === "panel-bitir") panelAc(c, "bitir");
    else if (tur === "vazgec") panelKapat(c, true);
    else if (tur === "bitir") { gonder(id, "action", [id, "complete"], ad + ": bitiş", tur); panelKapat(c, true); }
    else if (tur === "muayene-uygun" || tur === "muayene-ret") {
      var sonuc = tur === "muayene-uygun" ? "uygun" : "ret";
      var kayit = { sonuc: sonuc, not: (notlar[id] || "").trim(), zaman: Date.now() };
      gonder(id, "muayeneKaydet", [id, kayit], ad + ": muayene (" + sonuc + ")", tur);
      notlar[id] = "";
      panelKapat(c, true);
    }
  });
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape") return;
    var kart = e.target.closest && e.target.closest(".is-karti"), c = kart && kartlar.get(kart.dataset.is);
    if (c && acik[kart.dataset.is]) { e.preventDefault(); panelKapat(c, true); }
  });

  $("uzak-giris").onsubmit = function (e) {
    e.preventDefault();
    var pin = $("uzak-pin").value, sonuc = $("uzak-giris-sonuc"), b = $("uzak-gir");
    if (!$("uzak-kullanici").value) { sonuc.textContent = "Önce adınızı seçin."; return; }
    // boş PIN gönderilmez (kilide sayılmasın)
    if (!pin.trim()) { sonuc.textContent = "PIN girin."; $("uzak-pin").focus(); return; }
    var kid = JSON.parse($("uzak-kullanici").value), govde = { id: kid, pin: pin }, c = cihazlar()[String(kid)];
    var kod = $("uzak-eslestirme").value.replace(/\s+/g, "");
    if (c) govde.cihaz = c;
    if (kod) govde.eslestirme = kod;
    b.disabled = true;
    b.textContent = "Giriş yapılıyor…";
    sonuc.textContent = "";
    istek("POST", "/api/giris", govde).then(function (r) {
      return jsonOku(r).then(function (j) { return { r: r, j: j }; });
    }).then(function (s) {
      var kod = s.r.status;
      if (kod === 200 && s.j.token) {
        jeton = s.j.token; kim = s.j.kullanici;
        sessionStorage.setItem("tavro_jeton", jeton); sessionStorage.setItem("tavro_kim", JSON.stringify(kim));
        if (typeof s.j.cihaz === "string" && s.j.cihaz) { var l = cihazlar(); l[String(kid)] = s.j.cihaz; localStorage.setItem("tavro_cihazlar", JSON.stringify(l)); }
        $("uzak-pin").value = ""; $("uzak-eslestirme").value = "";
        eslestirme = null; sessionStorage.removeItem("tavro_eslestirme");
        anaEkran();
      } else if (kod === 429) {
        var sn = +s.j.bekle > 0 ? Math.ceil(+s.j.bekle) : bekleSn(s.r);
        sonuc.textContent = "Çok fazla hatalı deneme; " + (sn ? sureMetni(sn) + " sonra" : "biraz sonra") + " yeniden deneyin.";
      } else {
        sonuc.textContent = kod === 403 && s.j.hata === "pin" ? "PIN yanlış." : "Giriş yapılamadı (HTTP " + kod + (s.j.hata ? ", " + s.j.hata : "") + ").";
      }
    }).catch(function () {
      sonuc.textContent = "Sunucuya ulaşılamıyor; bağlantıyı denetleyip yeniden deneyin.";
    }).then(function () { b.disabled = false; b.textContent = "Giriş"; });
  };
  $("uzak-cikis").onclick = function () {
    istek("POST", "/api/cikis", {}).catch(function () {}).then(function () { oturumBitti(""); });
  };
  // yoklama beklemeden hemen yenile
  $("uzak-yenile").onclick = function () { yoklamaDurdur(); durumAl(); };
  // sekme yenilendiyse saklanan işlemlerin zamanlayıcıları yeniden kurulur; ufku geçen bekleyen doğrulanmadı
  Object.keys(islemler).forEach(function (id) {
    var a = islemler[id];
    if (a.durum === "gonderildi" || a.durum === "islendi") durumDegistir(a, a.durum);
    else if (suruyor(a) && ufkuGecti(a)) durumDegistir(a, "dogrulanmadi");
  });
  window.__tavroEkran = "uzak";
  if (jeton) anaEkran(); else girisEkrani();
})();
