// LAN sayfası gerçek tarayıcıda, telefon görünümünde (dokunmatik, 360×740 ve 390×844): PIN ile
// giriş, aynı adlı iki iş, üretim, fire, notlu muayene, onaylı bitiş; işlem kimlikleri, düşen istek
// ve yanıtta kendiliğinden yeniden deneme, asılı istekte süre sınırı ve toparlanma, oturum düşünce
// bekleyen işlem, masaüstünün işlediğini gösterme, odak ve yazılan notun korunması, erişilebilirlik
// (axe-core), %200 yakınlaştırma.
// Sayfa, yanıtları düşürebilen ya da asılı bırakabilen küçük bir vekil üzerinden açılır.
// Kullanım: node test/lan_tarayici.mjs SUNUCU_PORTU KULLANICI_ADI PIN [EKRAN_GORUNTUSU_KLASORU]
// Sürücüye standart çıktıdan komut yazar, standart girdiden bir satır yanıt bekler:
//   SUNUCU_YENIDEN (oturumlar biter), KUYRUK (yanıt: kuyruğun JSON'u), DURUM <json> (masaüstü kaydı)
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import http from "node:http";

const [sunucuPortu, kullanici, pin, goruntu] = process.argv.slice(2);
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
const axeKaynak = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const okuyucu = createInterface({ input: process.stdin });
const satirlar = okuyucu[Symbol.asyncIterator]();
async function iste(komut) { console.log(komut); return (await satirlar.next()).value; }
function dogrula(kosul, ileti) { if (!kosul) throw new Error(ileti); }

// Vekil: sıradaki /api/islem ve /api/durum isteklerine kip uygular
//   gecir | istek-dusur (sunucuya gitmeden bağlantı kopar) | yanit-dusur (sunucu işler, yanıt kaybolur) | asili
const kipler = { islem: [], durum: [] };
const asililar = [];
const vekil = http.createServer((gelen, giden) => {
  const tur = gelen.url.startsWith("/api/islem") ? "islem" : gelen.url.startsWith("/api/durum") ? "durum" : null;
  const kip = (tur && kipler[tur].shift()) || "gecir";
  if (kip === "asili") { asililar.push(gelen.socket); gelen.resume(); return; }
  if (kip === "istek-dusur") { gelen.socket.destroy(); return; }
  const baslik = { ...gelen.headers, host: `127.0.0.1:${sunucuPortu}` };
  if (baslik.origin) baslik.origin = `http://127.0.0.1:${sunucuPortu}`;
  const ileri = http.request({ host: "127.0.0.1", port: +sunucuPortu, method: gelen.method, path: gelen.url, headers: baslik }, (yanit) => {
    if (kip === "yanit-dusur") { yanit.resume(); yanit.on("end", () => gelen.socket.destroy()); return; }
    // bağlantı yeniden kullanılmaz: tarayıcı düşen isteği kendisi yinelemez, yinelemeyi sayfa yapar
    giden.writeHead(yanit.statusCode, { ...yanit.headers, connection: "close" });
    yanit.pipe(giden);
  });
  ileri.on("error", () => gelen.socket.destroy());
  gelen.pipe(ileri);
});
await new Promise((coz) => vekil.listen(0, "127.0.0.1", coz));
const adres = `http://127.0.0.1:${vekil.address().port}/`;
function asililariBirak() { while (asililar.length) asililar.pop().destroy(); }

// Masaüstünün yerine: kuyruğu alır, işin kimliğiyle uygular, uygulanan kimlikleri yayımlar
const ilkIsler = () => [
  { ad: "Flanş kesimi", adet: 24, bitti: false, pid: "pr1" },
  { ad: "Flanş kesimi", adet: 10, bitti: false, pid: "pr2" },
  { ad: "Şaft tornalama", adet: 8, bitti: false, pid: "pr3" },
];
const durum = { isler: ilkIsler(), events: [], lanIslenen: [] };
async function kuyruk() { return JSON.parse(await iste("KUYRUK")); }
async function yayimla() { await iste("DURUM " + JSON.stringify(durum)); }
async function uygula(kayitlar) {
  for (const k of kayitlar) {
    const is = durum.isler.find((x) => x.pid === k.args[0]);
    if (k.ad === "action" && k.args[1] === "produce") is.uretilen = (is.uretilen || 0) + (k.args[2] ?? 1);
    if (k.ad === "action" && k.args[1] === "scrap") is.fire = (is.fire || 0) + (k.args[2] ?? 1);
    if (k.ad === "action" && k.args[1] === "complete") is.bitti = true;
    if (k.ad === "action" && k.args[1] === "start") is.bitti = false;
    durum.lanIslenen.push({ id: k.kimlik, sonuc: "ok" });
  }
  await yayimla();
}

const tarayici = await chromium.launch({
  executablePath: yol,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const SURELER = { istek: 2500, yoklama: 400, islenmedi: 1500, eski: 2500, islendiGoster: 600000, yenidenEnCok: 1000 };

async function baglamAc(genislik, yukseklik, olcek = 2) {
  const baglam = await tarayici.newContext({ viewport: { width: genislik, height: yukseklik }, hasTouch: true, isMobile: true, deviceScaleFactor: olcek, locale: "tr-TR" });
  await baglam.addInitScript((s) => { window.__tavroSureler = s; }, SURELER);
  const sayfa = await baglam.newPage();
  sayfa.on("pageerror", (e) => { console.error("sayfa hatası:", e.message); process.exitCode = 1; });
  // CSP'nin engellediği bir şey olursa
  sayfa.on("console", (m) => { if (m.type() === "error" && /Content Security Policy/.test(m.text())) { console.error("CSP:", m.text()); process.exitCode = 1; } });
  return { baglam, sayfa };
}
async function metinVar(sayfa, secici, parca, zaman = 15000) {
  try {
    await sayfa.waitForFunction(([s, p]) => [...document.querySelectorAll(s)].some((e) => e.offsetParent !== null && e.textContent.includes(p)), [secici, parca], { timeout: zaman });
  } catch (e) {
    const var_ = await sayfa.$$eval(secici, (l) => l.map((x) => x.textContent)).catch(() => []);
    throw new Error(`"${parca}" ${secici} içinde yok: ${JSON.stringify(var_)}`);
  }
}
const tasma = (sayfa) => sayfa.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
async function erisilebilirlik(sayfa, ekran) {
  if (!(await sayfa.evaluate(() => !!window.axe))) await sayfa.evaluate(axeKaynak);
  const s = await sayfa.evaluate(() => window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "best-practice"] } })
    .then((r) => r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))));
  dogrula(s.length === 0, `axe (${ekran}): ` + JSON.stringify(s));
}
async function giris(sayfa, secenek) {
  await sayfa.waitForSelector("#uzak-giris:not([hidden])");
  await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
  await sayfa.selectOption("#uzak-kullanici", secenek);
  await sayfa.fill("#uzak-pin", pin);
  await sayfa.keyboard.press("Enter");
  await sayfa.waitForSelector('.is-karti[data-is="pr3"] button.uretim');
}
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
    await giris(sayfa, secenek);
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
    // asılı işlem: düğme "gönderiliyor"da kalmaz, süre dolunca aynı kimlikle yeniden
    kipler.islem.push("asili");
    await kart(sayfa, "pr3").locator("button.uretim").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "sonuç bekleniyor, yeniden deneniyor", 10000);
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "üretim +1 gönderildi", 10000);
    dogrula(await kart(sayfa, "pr3").locator("button.uretim").getAttribute("aria-disabled") === "false", "üretim düğmesi kilitli kaldı");
    asililariBirak();
    await uygula(await kuyruk());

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
    await giris(sayfa, secenek);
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
    const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
    await giris(sayfa, secenek);
    await kart(sayfa, "pr3").locator("button.muayene-ac").tap();
    kipler.islem.push("istek-dusur");
    await kart(sayfa, "pr3").locator("button.fire").tap();
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "yeniden deneniyor");
    const tas = await sayfa.evaluate(() => [...document.querySelectorAll("body *")].filter((e) => e.offsetParent !== null && e.getBoundingClientRect().right > window.innerWidth + 0.5).map((e) => e.tagName + "." + e.className));
    dogrula(await tasma(sayfa) <= 0 && tas.length === 0, "%200: taşan öğeler " + JSON.stringify(tas));
    await metinVar(sayfa, '.is-karti[data-is="pr3"] .is-sonuclari', "gönderildi");
    await uygula(await kuyruk());
    console.log("tamam yakinlastirma");
    await baglam.close();
  }
} finally {
  await tarayici.close();
  vekil.close();
  asililariBirak();
  okuyucu.close();
}
