// LAN sayfası gerçek tarayıcıda, telefon görünümünde (dokunmatik): PIN ile giriş, üretim, fire,
// ret notlu muayene, onaylı bitiş; sunucu gidince hata ve geri dönüş.
// Kullanım: node test/lan_tarayici.mjs ADRES KULLANICI_ADI PIN [EKRAN_GORUNTUSU_KLASORU]
// Sunucunun durdurulup yeniden açılması için standart çıktıya "SUNUCU_KAPAT" / "SUNUCU_AC" yazar,
// standart girdiden bir satır bekler.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { createInterface } from "node:readline";

const [adres, kullanici, pin, goruntu] = process.argv.slice(2);
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
const okuyucu = createInterface({ input: process.stdin });
const satirlar = okuyucu[Symbol.asyncIterator]();
async function iste(komut) { console.log(komut); await satirlar.next(); }
function dogrula(kosul, ileti) { if (!kosul) throw new Error(ileti); }

const tarayici = await chromium.launch({
  executablePath: yol,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  for (const [genislik, yukseklik] of [[360, 740], [390, 844]]) {
    const baglam = await tarayici.newContext({ viewport: { width: genislik, height: yukseklik }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
    const sayfa = await baglam.newPage();
    sayfa.on("pageerror", (e) => { console.error("sayfa hatası:", e.message); process.exitCode = 1; });
    let girisIstekleri = 0;
    sayfa.on("request", (r) => { if (r.url().endsWith("/api/giris")) girisIstekleri++; });
    const tasma = () => sayfa.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    const bekleMetin = (secici, parca) => sayfa.waitForFunction(([s, p]) => (document.querySelector(s)?.textContent || "").includes(p), [secici, parca]);

    await sayfa.goto(adres);
    await sayfa.waitForFunction(() => window.__TAVRO_UZAK__ === true && document.querySelector("#uzak-kullanici option"));
    dogrula(!(await sayfa.isVisible("#masaustu-menu")), "masaüstü menüsü görünüyor");
    dogrula(await sayfa.evaluate(() => [...document.querySelectorAll("main > section")].filter((s) => s.offsetParent !== null).map((s) => s.id).join()) === "ekran-uzak", "başka ekranlar görünüyor");
    dogrula(await tasma() <= 0, `${genislik} px: giriş ekranı yatay taşıyor`);

    // boş PIN gönderilmez; Enter girişi yapar
    const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
    await sayfa.selectOption("#uzak-kullanici", secenek);
    await sayfa.focus("#uzak-pin");
    await sayfa.keyboard.press("Enter");
    await bekleMetin("#uzak-giris-sonuc", "PIN girin");
    dogrula(girisIstekleri === 0, "boş PIN gönderildi");
    await sayfa.fill("#uzak-pin", pin);
    await sayfa.keyboard.press("Enter");
    await sayfa.waitForSelector(".is-karti button.uretim");
    dogrula(girisIstekleri === 1, "giriş isteği sayısı " + girisIstekleri);
    dogrula(await tasma() <= 0, `${genislik} px: iş kartları yatay taşıyor`);
    const kucukler = await sayfa.$$eval("button", (b) => b.filter((x) => x.offsetParent !== null).map((x) => [x.textContent, x.getBoundingClientRect().height, x.getBoundingClientRect().width]).filter(([, h, w]) => h < 44 || w < 44));
    dogrula(kucukler.length === 0, "44 px'ten küçük dokunma hedefleri: " + JSON.stringify(kucukler));
    const isler = await sayfa.$$eval(".is-karti h3", (t) => t.map((x) => x.textContent));
    console.log("isler " + JSON.stringify(isler));
    if (goruntu) await sayfa.screenshot({ path: `${goruntu}/telefon-${genislik}.png` });

    const kart = sayfa.locator(".is-karti").first();
    await kart.locator("button.uretim").tap();
    await bekleMetin("#uzak-sonuc", "üretim gönderildi");
    await kart.locator("button.fire").tap();
    await bekleMetin("#uzak-sonuc", "fire gönderildi");
    await kart.locator("button.muayene-ac").tap();
    await kart.locator("textarea.uzak-not").fill("Çap 0,2 mm büyük");
    await kart.locator("button.uzak-muayene-ret").tap();
    await bekleMetin("#uzak-sonuc", "muayene (ret) gönderildi");
    await kart.locator("button.bitir").tap();
    dogrula(await kart.locator("button.uzak-bitir-onay").isVisible(), "bitiş onay istemedi");
    await kart.locator("button.uzak-bitir-onay").tap();
    await bekleMetin("#uzak-sonuc", "bitiş gönderildi");

    // sunucu gider: hata ve yeniden deneme görünür; geri gelince oturum yeniden açılır
    await iste("SUNUCU_KAPAT");
    await sayfa.waitForSelector("#uzak-hata:not([hidden])", { timeout: 15000 });
    dogrula(await sayfa.isVisible("#uzak-yeniden"), "yeniden dene düğmesi yok");
    await iste("SUNUCU_AC");
    await sayfa.locator("#uzak-yeniden").tap();
    await sayfa.waitForSelector("#uzak-giris:not([hidden])", { timeout: 15000 });
    await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
    await sayfa.selectOption("#uzak-kullanici", secenek);
    await sayfa.fill("#uzak-pin", pin);
    await sayfa.keyboard.press("Enter");
    await sayfa.waitForSelector(".is-karti button.uretim");
    console.log(`tamam ${genislik}x${yukseklik}`);
    await baglam.close();
  }
} finally {
  await tarayici.close();
  okuyucu.close();
}
