// LAN sayfası gerçek tarayıcıda, telefon görünümünde (dokunmatik, 360×740 ve 390×844): PIN ile
// giriş, aynı adlı iki iş, üretim, fire, notlu muayene, onaylı bitiş; işlem kimlikleri, düşen istek
// ve yanıtta kendiliğinden yeniden deneme, asılı istekte süre sınırı ve toparlanma, oturum düşünce
// bekleyen işlem, masaüstünün işlediğini gösterme, odak ve yazılan notun korunması, erişilebilirlik
// (axe-core), %200 yakınlaştırma; uzun bir yokluktan sonra (arada 600 başka işlem uygulanmış) telefonun
// metni diskteki durumla aynı; bir yabancının bekleyen hesabına masaüstünün eşleştirme koduyla giriş.
// Sayfa, yanıtları düşürebilen ya da asılı bırakabilen küçük bir vekil üzerinden açılır.
// Kullanım: node test/lan_tarayici.mjs SUNUCU_PORTU KULLANICI_ADI PIN [EKRAN_GORUNTUSU_KLASORU]
// Sürücüye standart çıktıdan komut yazar, standart girdiden bir satır yanıt bekler:
//   SUNUCU_YENIDEN (oturumlar biter), KUYRUK (yanıt: kuyruğun JSON'u), DURUM <json> (masaüstü kaydı),
//   SALDIRI (başka adreslerden hatalı PIN'ler: hesap bekler), ESLESTIR (yanıt: Ayşe'nin eşleştirme kodu),
//   KULLANICI_SIL (masaüstü Ayşe'yi siler)
import { createInterface } from "node:readline";
import { dogrula, tarayiciAc, telefonAc, erisilebilirlik, vekilAc, giris as girisYap, metinVar } from "./tarayici_ortak.mjs";

const [sunucuPortu, kullanici, pin, goruntu] = process.argv.slice(2);
const okuyucu = createInterface({ input: process.stdin });
const satirlar = okuyucu[Symbol.asyncIterator]();
async function iste(komut) { console.log(komut); return (await satirlar.next()).value; }

const { adres, kipler, asililariBirak, kapat: vekilKapat } = await vekilAc(sunucuPortu);

// Masaüstünün yerine: kuyruğu alır, işin kimliğiyle uygular, uygulanan kimlikleri yayımlar
const ilkIsler = () => [
  { ad: "Flanş kesimi", adet: 24, bitti: false, pid: "pr1" },
  { ad: "Flanş kesimi", adet: 10, bitti: false, pid: "pr2" },
  { ad: "Şaft tornalama", adet: 8, bitti: false, pid: "pr3" },
];
const durum = { isler: ilkIsler(), events: [], lanIslenen: [] };
async function kuyruk() { return JSON.parse(await iste("KUYRUK")); }
async function yayimla() { await iste("DURUM " + JSON.stringify(durum)); }
async function uygula(kayitlar, sonuc = () => "ok") {
  for (const k of kayitlar) {
    const is = durum.isler.find((x) => x.pid === k.args[0]);
    if (k.ad === "action" && k.args[1] === "produce") is.uretilen = (is.uretilen || 0) + (k.args[2] ?? 1);
    if (k.ad === "action" && k.args[1] === "scrap") is.fire = (is.fire || 0) + (k.args[2] ?? 1);
    if (k.ad === "action" && k.args[1] === "complete") is.bitti = true;
    if (k.ad === "action" && k.args[1] === "start") is.bitti = false;
    durum.lanIslenen.push({ id: k.kimlik, sonuc: sonuc(k) });
  }
  // sayfa gibi: en yeni 500 kimlik
  durum.lanIslenen.splice(0, Math.max(0, durum.lanIslenen.length - 500));
  await yayimla();
}

const tarayici = await tarayiciAc();
const SURELER = { istek: 2500, yoklama: 400, islenmedi: 1500, eski: 2500, islendiGoster: 600000, yenidenEnCok: 1000 };

const baglamAc = (g, y, olcek) => telefonAc(tarayici, g, y, SURELER, olcek);
const tasma = (sayfa) => sayfa.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
const giris = (sayfa) => girisYap(sayfa, kullanici, pin, '.is-karti[data-is="pr3"] button.uretim');
const kart = (sayfa, pid) => sayfa.locator(`.is-karti[data-is="${pid}"]`);
const sonSonuc = (sayfa, pid) => kart(sayfa, pid).locator(".is-sonuclari li").last();
async function gorunurde(sayfa, pid) {
  const k = await sonSonuc(sayfa, pid).boundingBox();
  const y = sayfa.viewportSize().height;
  dogrula(k && k.y >= 0 && k.y + k.height <= y, `${pid}: sonuç görünmüyor ${JSON.stringify(k)} / ${y}`);
}

try {
  for (const [genislik, yukseklik] of [[360, 740], [390, 844]]) {
    durum.isler = ilkIsler();
    await yayimla();
    const { baglam, sayfa } = await baglamAc(genislik, yukseklik);
    let girisIstekleri = 0;
    sayfa.on("request", (r) => { if (r.url().endsWith("/api/giris")) girisIstekleri++; });

    await sayfa.goto(adres);
    await sayfa.waitForFunction(() => window.__TAVRO_UZAK__ === true && document.querySelector("#uzak-kullanici option"));
    dogrula(!(await sayfa.isVisible("#masaustu-menu")), "masaüstü menüsü görünüyor");
    dogrula(await tasma(sayfa) <= 0, `${genislik} px: giriş ekranı yatay taşıyor`);
    const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
    dogrula((await sayfa.$eval("#uzak-kullanici", (s) => s.selectedOptions[0]?.textContent || s.options[0].textContent)).includes("(operatör)"), "rol adı Türkçe değil");
    await erisilebilirlik(sayfa, "giriş");

    // boş PIN gönderilmez; Enter girişi yapar
    await sayfa.selectOption("#uzak-kullanici", secenek);
    await sayfa.focus("#uzak-pin");
    await sayfa.keyboard.press("Enter");
    await metinVar(sayfa, "#uzak-giris-sonuc", "PIN girin");
    dogrula(girisIstekleri === 0, "boş PIN gönderildi");
    await giris(sayfa);
    dogrula(girisIstekleri === 1, "giriş isteği sayısı " + girisIstekleri);
    dogrula(await tasma(sayfa) <= 0, `${genislik} px: iş kartları yatay taşıyor`);
    const kucukler = await sayfa.$$eval("button", (b) => b.filter((x) => x.offsetParent !== null).map((x) => [x.textContent, x.getBoundingClientRect().height, x.getBoundingClientRect().width]).filter(([, h, w]) => h < 44 || w < 44));
    dogrula(kucukler.length === 0, "44 px'ten küçük dokunma hedefleri: " + JSON.stringify(kucukler));
    console.log("isler " + JSON.stringify(await sayfa.$$eval(".is-karti h3", (t) => t.map((x) => x.textContent))));
    const cihaz = await sayfa.evaluate(() => localStorage.getItem("tavro_cihazlar"));
    console.log("cihaz " + (cihaz && cihaz.length > 10 ? "var" : "yok"));
    await erisilebilirlik(sayfa, "liste");
    if (goruntu) await sayfa.screenshot({ path: `${goruntu}/telefon-${genislik}.png` });

    // aynı adlı ikinci işte üretim: işin kimliğiyle gider; odak düğmede kalır; sonuç kartta, görünürde
    await kart(sayfa, "pr2").locator("button.uretim").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .is-sonuclari', "gönderildi");
    dogrula(await sayfa.evaluate(() => document.activeElement?.closest(".is-karti")?.dataset.is === "pr2"), "odak karttan düştü");
    await gorunurde(sayfa, "pr2");
    let k = await kuyruk();
    dogrula(k.length === 1 && k[0].args[0] === "pr2" && k[0].args[1] === "produce" && /^[A-Za-z0-9_-]{8,64}$/.test(k[0].kimlik), "üretim kaydı: " + JSON.stringify(k));
    await uygula(k);
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .is-sonuclari', "işlendi");
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .sayilar', "üretilen 1");
    dogrula((await kart(sayfa, "pr1").locator(".sayilar").textContent()).includes("üretilen 0"), "aynı adlı ilk iş değişti");

    // muayene paneli: aria-expanded, yeni sürümde odak ve yazılan not yerinde, Escape kapatır
    const ac = kart(sayfa, "pr1").locator("button.muayene-ac");
    await ac.tap();
    dogrula(await ac.getAttribute("aria-expanded") === "true", "panel açık demiyor");
    await sayfa.keyboard.type("Çap 0,2 mm");
    durum.isler[2].uretilen = 5;
    await yayimla();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .sayilar', "üretilen 5");
    dogrula(await sayfa.evaluate(() => document.activeElement?.classList.contains("uzak-not") && document.activeElement.value === "Çap 0,2 mm"), "yeni sürümde odak ya da not kayboldu");
    await erisilebilirlik(sayfa, "muayene paneli");
    await sayfa.keyboard.press("Escape");
    dogrula(await ac.getAttribute("aria-expanded") === "false" && !(await kart(sayfa, "pr1").locator("textarea").count()), "Escape paneli kapatmadı");
    dogrula(await sayfa.evaluate(() => document.activeElement?.classList.contains("muayene-ac")), "odak açan düğmeye dönmedi");
    await ac.tap();
    await sayfa.keyboard.type(" büyük");
    await kart(sayfa, "pr1").locator("button.uzak-muayene-ret").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "muayene (ret) gönderildi");

    // bitiş onayı; masaüstü işlemeyince söylenir, işleyince "işlendi"
    await kart(sayfa, "pr1").locator("button.bitir").tap();
    dogrula(await kart(sayfa, "pr1").locator("button.uzak-bitir-onay").isVisible(), "bitiş onay istemedi");
    await erisilebilirlik(sayfa, "bitiş onayı");
    await kart(sayfa, "pr1").locator("button.uzak-bitir-onay").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "bitiş gönderildi, ama masaüstü henüz işlemedi");
    await erisilebilirlik(sayfa, "işlenmemiş sonuç");
    k = await kuyruk();
    dogrula(k.length === 2 && k[0].ad === "muayeneKaydet" && k[0].args[0] === "pr1" && k[0].args[1].not === "Çap 0,2 mm büyük" && k[1].args[1] === "complete", "muayene ve bitiş: " + JSON.stringify(k));
    await uygula(k);
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "bitiş: işlendi");
    await sayfa.waitForSelector('.is-karti[data-is="pr1"] button.yeniden-ac');

    // istek sunucuya ulaşmadan düşer: sonuç görünür kalır, kendiliğinden yeniden denenir
    kipler.islem.push("istek-dusur");
    await kart(sayfa, "pr3").locator("button.fire").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "sonuç bekleniyor, yeniden deneniyor");
    await gorunurde(sayfa, "pr3");
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "fire +1 gönderildi");
    // sunucu kuyruğa aldıktan sonra yanıt düşer: aynı kimlikle yeniden, kuyrukta bir kez
    kipler.islem.push("yanit-dusur");
    await kart(sayfa, "pr3").locator("button.uretim").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "üretim +1: sonuç bekleniyor, yeniden deneniyor");
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "üretim +1 gönderildi");
    k = await kuyruk();
    const uretimler = k.filter((x) => x.args[1] === "produce");
    dogrula(k.filter((x) => x.args[1] === "scrap").length === 1 && uretimler.length >= 1 && uretimler.every((x) => x.kimlik === uretimler[0].kimlik), "yeniden deneme: " + JSON.stringify(k));
    console.log("yanit-dusur kayit " + uretimler.length);
    await uygula(k.filter((x, i) => k.findIndex((y) => y.kimlik === x.kimlik) === i));
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .sayilar', "üretilen 6 · fire 1");
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "üretim +1: işlendi");

    // asılı yoklama: süre dolar, bağlantı durumu ayrı gösterilir, sayıların eskidiği söylenir, toparlanır
    kipler.durum.push("asili", "asili", "asili");
    await metinVar(sayfa, "#uzak-baglanti", "eski olabilir", 20000);
    await erisilebilirlik(sayfa, "bağlantı uyarısı");
    durum.isler[2].fire = 2;
    await yayimla();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .sayilar', "fire 2", 20000);
    await sayfa.waitForSelector("#uzak-baglanti", { state: "hidden" });
    // asılı işlem (yanıt hiç gelmez ya da başlıkları gelip gövdesi gelmez): düğme "gönderiliyor"da
    // kalmaz, süre dolunca aynı kimlikle yeniden; masaüstüne bir kez gider
    for (const kip of ["asili", "govde-asili"]) {
      kipler.islem.push(kip);
      await kart(sayfa, "pr3").locator("button.uretim").tap();
      const son = '.is-karti[data-is="pr3"] .is-sonuclari li[data-son]';
      // telefonun süresi 8 s: yüklü makinede payı geniş
      await metinVar(sayfa, son, "sonuç bekleniyor, yeniden deneniyor", 20000);
      await metinVar(sayfa, son, "üretim +1 gönderildi", 20000);
      dogrula(await kart(sayfa, "pr3").locator("button.uretim").getAttribute("aria-disabled") === "false", `${kip}: üretim düğmesi kilitli kaldı`);
      asililariBirak();
      const q = await kuyruk();
      dogrula(q.length === 1, `${kip}: kuyruk ${JSON.stringify(q)}`);
      await uygula(q);
      await metinVar(sayfa, son, "üretim +1: işlendi");
    }

    // oturum düşer (sunucu yeniden açıldı): neden söylenir, dokunulan işlem girişten sonra aynı kimlikle gider
    kipler.durum.push("asili", "asili", "asili", "asili", "asili", "asili");
    await iste("SUNUCU_YENIDEN");
    await kart(sayfa, "pr2").locator("button.fire").tap();
    await metinVar(sayfa, "#uzak-giris-sonuc", "Oturum sona erdi; yeniden giriş yapın");
    await metinVar(sayfa, "#uzak-giris-bekleyen", "1 işlem girişten sonra gönderilecek");
    await erisilebilirlik(sayfa, "oturum bitti");
    const bekleyen = await sayfa.evaluate(() => Object.keys(JSON.parse(sessionStorage.getItem("tavro_islemler"))).filter((id) => JSON.parse(sessionStorage.getItem("tavro_islemler"))[id].durum === "oturum"));
    dogrula(bekleyen.length === 1, "bekleyen işlem: " + JSON.stringify(bekleyen));
    kipler.durum.length = 0;
    asililariBirak();
    await giris(sayfa);
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .is-sonuclari', "fire +1 gönderildi");
    k = await kuyruk();
    dogrula(k.length === 1 && k[0].kimlik === bekleyen[0] && k[0].args[0] === "pr2", "girişten sonra: " + JSON.stringify(k) + " " + bekleyen);
    await uygula(k);
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .is-sonuclari', "fire +1: işlendi");

    // sonuçlar kapatılana dek kalır; kapatınca odak kartında
    await kart(sayfa, "pr3").locator(".is-sonuclari button.kapat").first().tap();
    dogrula(await sayfa.evaluate(() => document.activeElement?.closest(".is-karti")?.dataset.is === "pr3"), "kapatınca odak karttan düştü");
    console.log(`tamam ${genislik}x${yukseklik}`);
    await baglam.close();
  }

  // %200 yakınlaştırılmış 360 px telefon (180 CSS pikseli): hiçbir şey yana taşmaz
  {
    const { baglam, sayfa } = await baglamAc(180, 370, 4);
    await sayfa.goto(adres);
    await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
    dogrula(await tasma(sayfa) <= 0, "%200: giriş ekranı taşıyor");
    await giris(sayfa);
    await kart(sayfa, "pr3").locator("button.muayene-ac").tap();
    kipler.islem.push("istek-dusur");
    await kart(sayfa, "pr3").locator("button.fire").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "yeniden deneniyor");
    const tas = await sayfa.evaluate(() => [...document.querySelectorAll("body *")].filter((e) => e.offsetParent !== null && e.getBoundingClientRect().right > window.innerWidth + 0.5).map((e) => e.tagName + "." + e.className));
    dogrula(await tasma(sayfa) <= 0 && tas.length === 0, "%200: taşan öğeler " + JSON.stringify(tas));
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "gönderildi");
    await uygula(await kuyruk());
    // başka bir kullanıcıya art arda hatalı PIN: sunucu bekletir, sayfa ne kadar beklemek gerektiğini söyler
    await sayfa.locator("#uzak-cikis").tap();
    await sayfa.waitForSelector("#uzak-giris:not([hidden])");
    const mehmet = await sayfa.$eval("#uzak-kullanici", (s) => [...s.options].find((o) => o.textContent.startsWith("Mehmet")).value);
    dogrula((await sayfa.$eval("#uzak-kullanici", (s) => [...s.options].map((o) => o.textContent).join())).includes("Mehmet Kalite (kalite)"), "rol adı Türkçe değil");
    let ileti = "";
    for (let i = 0; i < 8 && !ileti.includes("sonra yeniden deneyin"); i++) {
      await sayfa.selectOption("#uzak-kullanici", mehmet);
      await sayfa.fill("#uzak-pin", "0000");
      await sayfa.keyboard.press("Enter");
      await sayfa.waitForFunction(() => document.getElementById("uzak-gir").textContent === "Giriş" && document.getElementById("uzak-giris-sonuc").textContent);
      ileti = await sayfa.textContent("#uzak-giris-sonuc");
      dogrula(ileti === "PIN yanlış." || /^Çok fazla hatalı deneme; \d+ (saniye|dakika) sonra yeniden deneyin\.$/.test(ileti), "giriş iletisi: " + ileti);
    }
    dogrula(/\d+ (saniye|dakika) sonra/.test(ileti), "bekleme süresi söylenmedi: " + ileti);
    await erisilebilirlik(sayfa, "giriş bekletildi");
    console.log("tamam yakinlastirma");
    await baglam.close();
  }

  // Yokluk: telefon ağdan düşer; masaüstü onun iki işlemini (biri ret) ve ardından 600 başka işlemi
  // uygular (telefonun kimlikleri yayımlanan en yeni 500'ün dışına düşer). Dönen telefon her işlemin
  // akıbetini sunucudan öğrenir: metni diskteki durumla aynı, "henüz işlemedi" demez.
  {
    durum.isler = ilkIsler();
    await yayimla();
    const { baglam, sayfa } = await baglamAc(390, 844);
    await sayfa.goto(adres);
    await giris(sayfa);
    await kart(sayfa, "pr1").locator("button.uretim").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "gönderildi");
    await kart(sayfa, "pr3").locator("button.fire").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "gönderildi");
    await baglam.setOffline(true);
    const k = await kuyruk();
    dogrula(k.length === 2, "yokluk kuyruğu: " + JSON.stringify(k));
    await uygula(k, (x) => (x.args[0] === "pr3" ? "is-yok" : "ok"));
    for (let parti = 0; parti < 3; parti++)
      await uygula(Array.from({ length: 200 }, (_, i) => ({ ad: "action", args: ["pr2", "produce", 1], kimlik: `masaustu-${parti}-${i}` })));
    await sayfa.waitForTimeout(SURELER.islenmedi + 200);
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "henüz işlemedi");
    await baglam.setOffline(false);
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .is-sonuclari', "üretim +1: işlendi", 15000);
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "fire +1 kabul edilmedi: iş masaüstünde bulunamadı", 15000);
    await metinVar(sayfa, '.is-karti[data-is="pr1"] .sayilar', "üretilen 1");
    await metinVar(sayfa, '.is-karti[data-is="pr2"] .sayilar', "üretilen 600");
    dogrula(!(await sayfa.textContent("#uzak-isler")).includes("henüz işlemedi"), "dönüşten sonra hâlâ işlenmedi diyor");
    await erisilebilirlik(sayfa, "yokluktan sonra");
    await baglam.close();
  }
  // Yeniden deneme ufku (burada 3 sn; gerçekte bir gün): sonra telefon yeniden göndermez, doğrulanmadığını
  // söyler ve masaüstünde denetlenmesini ister; düğme yeniden açılır
  {
    const { baglam, sayfa } = await telefonAc(tarayici, 390, 844, { ...SURELER, ufuk: 3000 }, 2);
    await sayfa.goto(adres);
    await giris(sayfa);
    await baglam.setOffline(true);
    await kart(sayfa, "pr3").locator("button.uretim").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "yeniden deneniyor");
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "üretim +1: masaüstü aldığını doğrulamadı; masaüstünde denetleyin", 10000);
    dogrula(await kart(sayfa, "pr3").locator("button.uretim").getAttribute("aria-disabled") === "false", "ufuktan sonra düğme kilitli");
    await baglam.setOffline(false);
    await sayfa.waitForTimeout(1500);
    dogrula((await kuyruk()).length === 0, "ufuktan sonra yeniden gönderildi");
    console.log("tamam yokluk");
    await baglam.close();
  }

  // Yabancı Ayşe'nin hesabını hatalı PIN'lerle bekletirken: yeni telefonu (cihaz jetonu yok) giremez;
  // masaüstünün eşleştirme adresiyle girer (PIN yine sorulur) ve güvenilir cihaz olur
  {
    const { baglam, sayfa } = await baglamAc(390, 844);
    await iste("SALDIRI");
    await sayfa.goto(adres);
    await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
    const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
    await sayfa.selectOption("#uzak-kullanici", secenek);
    await sayfa.fill("#uzak-pin", pin);
    await sayfa.keyboard.press("Enter");
    await metinVar(sayfa, "#uzak-giris-sonuc", "sonra yeniden deneyin");
    const kod = await iste("ESLESTIR");
    // QR'ı okutan telefon adresi yeni açar (yalnız "#" değişince sayfa yeniden yüklenmez)
    await sayfa.goto(new URL("/#eslestir=" + kod + "&k=" + encodeURIComponent(JSON.parse(secenek)), adres).href);
    await sayfa.reload();
    await metinVar(sayfa, "#uzak-giris-sonuc", "Eşleştirme kodu alındı");
    dogrula(await sayfa.inputValue("#uzak-eslestirme") === kod, "kod alana girmedi");
    dogrula(!(await sayfa.evaluate(() => location.hash)), "kod adreste kaldı");
    dogrula(await sayfa.$eval("#uzak-kullanici", (s) => s.value) === secenek, "kullanıcı seçilmedi");
    await erisilebilirlik(sayfa, "eşleştirme");
    await sayfa.fill("#uzak-pin", pin);
    await sayfa.keyboard.press("Enter");
    await sayfa.waitForSelector('.is-karti[data-is="pr3"] button.uretim');
    const cihaz = await sayfa.evaluate(() => localStorage.getItem("tavro_cihazlar"));
    dogrula(cihaz && cihaz.length > 10, "eşleşen telefon güvenilir cihaz olmadı");
    // masaüstü Ayşe'yi siler: oturumu biter, girişten sonra gidecek işlemi gönderilmedi ve neden söylenir
    await iste("SUNUCU_YENIDEN");
    await kart(sayfa, "pr2").locator("button.fire").tap();
    await metinVar(sayfa, "#uzak-giris-bekleyen", "1 işlem girişten sonra gönderilecek");
    await iste("KULLANICI_SIL");
    await sayfa.reload();
    await metinVar(sayfa, "#uzak-giris-bekleyen", "fire +1 gönderilmedi: kullanıcı masaüstünde silindi ya da yeniden oluşturuldu");
    dogrula(!(await sayfa.textContent("#uzak-giris-bekleyen")).includes("girişten sonra gönderilecek"), "silinen kullanıcının işlemi hâlâ bekliyor");
    await erisilebilirlik(sayfa, "kullanıcı silindi");
    console.log("tamam eslestirme");
    await baglam.close();
  }
} finally {
  await tarayici.close();
  vekilKapat();
  okuyucu.close();
}
