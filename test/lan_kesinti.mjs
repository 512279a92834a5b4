// Gerçek masaüstü programı ve beş gerçek telefon: her telefon kendi işine 100 kez dokunur (üretim ve
// fire sırayla). İstekler düşüren, asılı bırakan ve bağlantıyı koparan vekilden geçer; masaüstü akışın
// ortasında iki kez öldürülüp (SIGKILL) yeniden başlatılır. Her yokluktan sonra telefonlar yeniden girer,
// sonucu bilinmeyen dokunuşlarını aynı kimlikle yeniden gönderir; hepsi işlenince her telefonun metni
// diskteki durumla aynıdır ve telefonun her kimliği diskte bir kez uygulanmıştır.
// Kullanım: node test/lan_kesinti.mjs SUNUCU_PORTU TELEFONLAR_JSON ([{ad, pin, pid}, …])
// Sürücüye standart çıktıdan komut yazar, standart girdiden bir satır yanıt bekler:
//   OLDUR (masaüstü öldürülüp yeniden açılır; yanıt: yeni sunucu portu), DISK (yanıt: diskteki tavro_state)
import { createInterface } from "node:readline";
import { dogrula, tarayiciAc, telefonAc, vekilAc } from "./tarayici_ortak.mjs";

const [sunucuPortu, telefonlarJson] = process.argv.slice(2);
const TELEFONLAR = JSON.parse(telefonlarJson);
const DOKUNUS = 100, OLDURME_ANLARI = [150, 330];
const okuyucu = createInterface({ input: process.stdin });
const satirlar = okuyucu[Symbol.asyncIterator]();
// sürücüyle konuşma sırayla (bir komut, bir yanıt)
let konusma = Promise.resolve();
function iste(komut) {
  const s = konusma.then(async () => { console.log(komut); return (await satirlar.next()).value; });
  konusma = s.catch(() => {});
  return s;
}

// Vekilin gördükleri: telefona 200 ile ulaşan kimlikler (onaylanan), yeni ve tekrar yanıtları; bir
// önceki masaüstü sürecinin kabul ettiği kimliğin yeniden gönderimi ve yeni sürecin yanıtı (çapraz)
const onaylanan = new Set(), sayac = { yeni: 0, tekrar: 0, tekrarDurum: {}, capraz: {} };
let donem = 0;  // masaüstü süreci: her öldürmede bir artar
const kabulDonemi = new Map();
const vekil = await vekilAc(sunucuPortu, ({ kimlik, kod, yanit }) => {
  if (!kimlik || !yanit || yanit.ok !== true) return;
  if (!yanit.tekrar && !kabulDonemi.has(kimlik)) kabulDonemi.set(kimlik, donem);
  if (yanit.tekrar && kabulDonemi.get(kimlik) < donem) sayac.capraz[yanit.durum] = (sayac.capraz[yanit.durum] || 0) + 1;
  if (kod !== 200) return;
  onaylanan.add(kimlik);
  if (yanit.tekrar) {
    sayac.tekrar++;
    sayac.tekrarDurum[yanit.durum] = (sayac.tekrarDurum[yanit.durum] || 0) + 1;
  } else sayac.yeni++;
});
// Arızalar: işlem isteklerinin aşağı yukarı her beşincisi, durum yoklamalarının her dördüncüsü
const ISLEM_KIPLERI = { 4: "yanit-dusur", 9: "istek-dusur", 14: "asili", 19: "yanit-asili", 23: "yanit-dusur", 27: "govde-asili" };
const DURUM_KIPLERI = { 3: "istek-dusur", 8: "asili", 13: "yanit-dusur", 15: "govde-asili" };
const KIP_SAYISI = 50000;
for (let i = 0; i < KIP_SAYISI; i++) vekil.kipler.islem.push(ISLEM_KIPLERI[i % 29] || "gecir");
for (let i = 0; i < KIP_SAYISI; i++) vekil.kipler.durum.push(DURUM_KIPLERI[i % 17] || "gecir");
// verilen arızalar, türlerine göre
function arizalar(tur, tablo, bolen) {
  const o = {};
  for (let i = 0; i < KIP_SAYISI - vekil.kipler[tur].length; i++) if (tablo[i % bolen]) o[tablo[i % bolen]] = (o[tablo[i % bolen]] || 0) + 1;
  return o;
}

const tarayici = await tarayiciAc();
// yanıtsız istek 2,5 sn'de kesilir; işlenen sonuçlar test boyunca görünür kalır (kimlikleri okunur)
const SURELER = { istek: 2500, yoklama: 300, islenmedi: 600000, eski: 600000, islendiGoster: 3600000, yenidenEnCok: 1000 };
const bekleSecenek = { polling: 50, timeout: 90000 };

const islemler = (t) => t.sayfa.evaluate(() => JSON.parse(sessionStorage.getItem("tavro_islemler") || "{}"));
const sayilarMetni = (is) => "Adet " + is.adet + " · üretilen " + (is.uretilen || 0) + " · fire " + (is.fire || 0) + " · " + (is.bitti ? "Bitti" : "Sürüyor");

// PIN ile giriş; sunucu yoksa (masaüstü kapalı) yeniden denenir
async function girisYap(t) {
  for (let deneme = 0; ; deneme++) {
    dogrula(deneme < 300, `${t.ad}: giriş yapılamadı`);
    await t.sayfa.waitForSelector("#uzak-giris:not([hidden])", { timeout: 90000 });
    await t.sayfa.waitForFunction((ad) => [...document.querySelectorAll("#uzak-kullanici option")].some((o) => o.textContent.startsWith(ad)), t.ad, bekleSecenek);
    const secenek = await t.sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, t.ad);
    await t.sayfa.selectOption("#uzak-kullanici", secenek);
    await t.sayfa.fill("#uzak-pin", t.pin);
    await t.sayfa.keyboard.press("Enter");
    const h = await t.sayfa.waitForFunction(() => !document.getElementById("uzak-ana").hidden ? "ana"
      : document.getElementById("uzak-gir").textContent === "Giriş" && document.getElementById("uzak-giris-sonuc").textContent ? document.getElementById("uzak-giris-sonuc").textContent : null, null, bekleSecenek);
    const sonuc = await h.jsonValue();
    if (sonuc === "ana") { t.giris++; return; }
    dogrula(/ulaşılamıyor|HTTP 5/.test(sonuc), `${t.ad}: giriş: ${sonuc}`);
    // sunucu yeniden açılıyor: kısa bir aradan sonra yeniden
    await t.sayfa.waitForTimeout(200);
  }
}

// Hata iletisi için: telefonun işlemleri (bitmemiş olanlar) ve ekranı
async function durumu(t) {
  const l = Object.values(await islemler(t)).filter((a) => a.durum !== "islendi").map((a) => [a.id, a.durum, a.deneme, a.hata, a.neden]);
  const ekran = await t.sayfa.evaluate(() => [document.getElementById("uzak-baglanti").textContent, document.getElementById("uzak-giris").hidden]);
  return JSON.stringify({ bitmemis: l, ekran, toplamDokunus });
}

// Bir dokunuş: düğme açık olunca (önceki aynı tür işlem onaylandı), oturum düştüyse girişten sonra.
// Dokunuş telefonun işlem listesine girince sayılır.
async function dokun(t, n) {
  const tur = n % 2 ? "fire" : "uretim";
  for (;;) {
    const h = await t.sayfa.waitForFunction(([pid, tur]) => {
      if (!document.getElementById("uzak-giris").hidden) return "giris";
      const b = document.querySelector(`.is-karti[data-is="${pid}"] button.${tur}`);
      return b && b.offsetParent !== null && b.getAttribute("aria-disabled") !== "true" ? "hazir" : null;
    }, [t.pid, tur], bekleSecenek).catch(async () => { throw new Error(`${t.ad}: ${n}. dokunuşta düğme açılmadı: ${await durumu(t)}`); });
    if ((await h.jsonValue()) === "giris") { await girisYap(t); continue; }
    const once = Object.keys(await islemler(t)).length;
    await t.sayfa.locator(`.is-karti[data-is="${t.pid}"] button.${tur}`).tap({ timeout: 3000 }).catch(() => {});
    const girdi = await t.sayfa.waitForFunction((n) => Object.keys(JSON.parse(sessionStorage.getItem("tavro_islemler") || "{}")).length > n, once, { polling: 50, timeout: 3000 }).then(() => true, () => false);
    if (girdi) { await gorulenler(t); return; }
  }
}

// Telefon yerleşir: oturum düştüyse yeniden girer, bütün işlemleri masaüstünde işlendi
async function yerles(t) {
  for (;;) {
    const h = await t.sayfa.waitForFunction(() => {
      if (!document.getElementById("uzak-giris").hidden) return "giris";
      const l = Object.values(JSON.parse(sessionStorage.getItem("tavro_islemler") || "{}"));
      return l.every((a) => a.durum === "islendi") ? "tamam" : null;
    }, null, bekleSecenek).catch(async (e) => {
      throw new Error(`${t.ad}: işlemler işlenmedi: ${await durumu(t)}`);
    });
    if ((await h.jsonValue()) === "giris") await girisYap(t); else return;
  }
}

// Telefonun gördüğümüz bütün işlemleri (sonuç satırı kapatılsa da kalır)
async function gorulenler(t) {
  for (const a of Object.values(await islemler(t))) if (!t.gorulen.has(a.id)) t.gorulen.set(a.id, { is: a.is, tur: a.tur });
  return t.gorulen;
}

// Diskteki durum: telefona onaylanan her kimlik bir kez ve "ok" ile uygulanmış; her olayın bir kimliği
// var (iki kez uygulanan olmaz), disktekiler telefonların işlemleri; kullanıcı başına olaylar telefonun
// diske ulaşan işlemleri kadar, iş başına sayılar onların toplamı; her telefonun bütün kartlarının
// metni diskle aynı, her sonuç satırı "işlendi". (Sayfa kayarken bir dokunuş komşu karta ya da bir sonuç
// satırının "Kapat"ına düşebilir: sayılan, telefonun kaydettiğidir.)
async function diskleKarsilastir(etiket) {
  const d = JSON.parse(await iste("DISK"));
  const uygulanan = new Map();
  for (const x of d.lanIslenen || []) uygulanan.set(x.id, (uygulanan.get(x.id) || []).concat([x.sonuc]));
  for (const id of onaylanan) dogrula(JSON.stringify(uygulanan.get(id)) === '["ok"]', `${etiket}: onaylanan ${id} diskte ${JSON.stringify(uygulanan.get(id))}`);
  dogrula(uygulanan.size === d.events.length && (d.lanIslenen || []).length === uygulanan.size, `${etiket}: ${uygulanan.size} kimlik, ${(d.lanIslenen || []).length} kayıt, ${d.events.length} olay`);
  const beklenen = {}, kimin = new Map();
  for (const is of d.isler) beklenen[is.pid] = { uretim: 0, fire: 0 };
  for (const t of telefonlar) for (const [id, a] of await gorulenler(t)) kimin.set(id, [t, a]);
  for (const id of uygulanan.keys()) dogrula(kimin.has(id), `${etiket}: diskte telefonların bilmediği kimlik ${id}`);
  const olay = {};
  for (const e of d.events) olay[e.kullanici] = (olay[e.kullanici] || 0) + 1;
  for (const t of telefonlar) {
    let n = 0;
    for (const [id, a] of t.gorulen) {
      if (!uygulanan.has(id)) { kapanan.add(id); continue; }  // onaylanmadan kapatıldı, gönderilmedi
      n++;
      beklenen[a.is][a.tur] = (beklenen[a.is][a.tur] || 0) + 1;
      if (a.is !== t.pid) baskaKarta.add(id);
    }
    dogrula((olay[t.ad] || 0) === n, `${etiket} ${t.ad}: diske ulaşan ${n} dokunuş, diskte ${olay[t.ad] || 0} olay: ${JSON.stringify(d.events.filter((e) => e.kullanici === t.ad).map((e) => [e.t, e.pid, e.adim]))}`);
  }
  for (const is of d.isler) {
    const b = beklenen[is.pid];
    dogrula((is.uretilen || 0) === b.uretim && (is.fire || 0) === b.fire, `${etiket} ${is.pid}: dokunuşlar ${JSON.stringify(b)}, diskte üretilen ${is.uretilen} fire ${is.fire}`);
  }
  for (const t of telefonlar) {
    for (const is of d.isler) {
      const m = sayilarMetni(is);
      await t.sayfa.waitForFunction(([pid, m]) => document.querySelector(`.is-karti[data-is="${pid}"] .sayilar`)?.textContent === m, [is.pid, m], { polling: 50, timeout: 15000 })
        .catch(async () => { throw new Error(`${etiket} ${t.ad}: telefonda "${await t.sayfa.textContent(`.is-karti[data-is="${is.pid}"] .sayilar`)}", diskte "${m}"; ${await sunucudaki(t, is.pid)}`); });
    }
    const satirlar = await t.sayfa.$$eval("#uzak-isler .is-sonuclari li span", (l) => l.map((x) => x.textContent));
    const n = Object.keys(await islemler(t)).length;
    dogrula(satirlar.length === n && satirlar.every((s) => s.endsWith(": işlendi.")), `${etiket} ${t.ad}: ${n} işlem, sonuç satırları ${satirlar.length}: ${JSON.stringify(satirlar.filter((s) => !s.endsWith(": işlendi.")))}`);
  }
  console.log(`disk ${etiket} ${uygulanan.size} kimlik (${onaylanan.size} onaylanan); ${d.isler.map(sayilarMetni).join(" | ")}`);
  return { beklenen, olay };
}
const kapanan = new Set();
// Hata iletisi için: telefonun gördüğü sürüm ve sunucunun şimdi yayımladığı (vekilsiz)
async function sunucudaki(t, pid) {
  const [surum, jeton] = await t.sayfa.evaluate(() => [document.getElementById("uzak-surum").textContent, sessionStorage.getItem("tavro_jeton")]);
  try {
    const r = await fetch(`http://127.0.0.1:${sunucuPortuSimdi}/api/durum`, { headers: { Authorization: "Bearer " + jeton } });
    const j = await r.json();
    const is = (j.durum?.isler || []).find((x) => x.pid === pid);
    return `telefon ${surum}, sunucu ${r.status} ETag ${r.headers.get("etag")} sürüm ${j.surum}: ${is && sayilarMetni(is)}`;
  } catch (e) { return `telefon ${surum}, sunucu: ${e.message}`; }
}
const baskaKarta = new Set();

// Yokluk: öldürmeden önce kurulur; her telefon bir sonraki dokunuşundan önce yerleşip bekler, hepsi
// gelince disk karşılaştırılır, akış sürer
let bariyer = null, toplamDokunus = 0, kalanOldurme = OLDURME_ANLARI.length, oldurmeSuruyor = false, sunucuPortuSimdi = sunucuPortu;
const bariyerKuruldu = [];
function bariyerKur(no) {
  let coz;
  const b = { no, gelen: new Set(), bitti: new Promise((r) => { coz = r; }), herkes: null };
  b.herkes = new Promise((r) => { b.hepsiGeldi = r; });
  b.coz = coz;
  bariyer = b;
  while (bariyerKuruldu.length) bariyerKuruldu.pop()();
  return b;
}
async function bariyerde(t) {
  const b = bariyer;
  if (!b || b.gelen.has(t.no)) return;
  await yerles(t);
  b.gelen.add(t.no);
  if (b.gelen.size === telefonlar.length) b.hepsiGeldi();
  await b.bitti;
}
// Öldürme anını sürücü seçer (sayfa kayıtları alınca ya da kaydedince): telefonlar o ana dek dokunmayı
// sürdürür; bekleme yeni süreç açılınca kurulur
async function oldur(no) {
  oldurmeSuruyor = true;
  // yeni süreç aynı portu alabilir: dönem öldürmeden önce değişir
  donem++;
  const port = await iste("OLDUR");
  dogrula(/^\d+$/.test(port), "yeni port: " + port);
  const b = bariyerKur(no);
  oldurmeSuruyor = false;
  sunucuPortuSimdi = port;
  vekil.hedef(port);
  console.log(`yeniden acildi ${no} dokunus ${toplamDokunus}`);
  await b.herkes;
  await diskleKarsilastir(`yokluk-${no}`);
  bariyer = null;
  kalanOldurme--;
  b.coz();
}

const telefonlar = [];
const olumler = [];
try {
  for (const [no, x] of TELEFONLAR.entries()) {
    const { baglam, sayfa } = await telefonAc(tarayici, 360 + 10 * no, 740, SURELER);
    const t = { no, ad: x.ad, pin: x.pin, pid: x.pid, baglam, sayfa, giris: 0, gorulen: new Map() };
    await sayfa.goto(vekil.adres);
    await girisYap(t);
    telefonlar.push(t);
  }
  const akis = telefonlar.map(async (t) => {
    for (let n = 0; n < DOKUNUS; n++) {
      await bariyerde(t);
      await dokun(t, n);
      toplamDokunus++;
      const sira = OLDURME_ANLARI.length - kalanOldurme;
      if (!bariyer && !oldurmeSuruyor && sira < OLDURME_ANLARI.length && toplamDokunus >= OLDURME_ANLARI[sira]) olumler.push(oldur(sira + 1));
    }
    // işini bitiren telefon kalan yokluklara da katılır
    while (kalanOldurme > 0) {
      if (!bariyer) await new Promise((r) => bariyerKuruldu.push(r));
      await bariyerde(t);
      if (bariyer && bariyer.gelen.has(t.no)) await bariyer.bitti;
    }
  });
  await Promise.all(akis);
  await Promise.all(olumler);
  for (const t of telefonlar) await yerles(t);
  const { beklenen, olay } = await diskleKarsilastir("son");
  console.log("beklenen " + JSON.stringify({ isler: beklenen, olaylar: olay }));
  const hepsi = [];
  for (const t of telefonlar) hepsi.push(...t.gorulen.keys());
  dogrula(hepsi.length === TELEFONLAR.length * DOKUNUS && new Set(hepsi).size === hepsi.length, "telefonların kimlikleri: " + hepsi.length);
  dogrula([...onaylanan].every((id) => hepsi.includes(id)), "vekilin onayladığı bilinmeyen kimlik");
  let kapatilan = 0;
  for (const t of telefonlar) kapatilan += t.gorulen.size - Object.keys(await islemler(t)).length;
  console.log(`kimlikler ${hepsi.length} sonucu-kapatilan ${kapatilan} onaylanan ${onaylanan.size} yeni ${sayac.yeni} tekrar ${sayac.tekrar} ${JSON.stringify(sayac.tekrarDurum)} onceki-surecin-kimlikleri ${JSON.stringify(sayac.capraz)} girisler ${telefonlar.map((t) => t.giris).join(",")} baska-karta ${baskaKarta.size} onaysiz-kapanan ${kapanan.size} islem-arizalari ${JSON.stringify(arizalar("islem", ISLEM_KIPLERI, 29))} durum-arizalari ${JSON.stringify(arizalar("durum", DURUM_KIPLERI, 17))}`);
  console.log("tamam");
} finally {
  await tarayici.close();
  vekil.kapat();
  okuyucu.close();
}
