// LAN sayfası gerçek tarayıcıda: PIN ile giriş, durumu görme, bir üretim adımı gönderme.
// Kullanım: node test/lan_tarayici.mjs ADRES KULLANICI_ADI PIN
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";

const [adres, kullanici, pin] = process.argv.slice(2);
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
const tarayici = await chromium.launch({
  executablePath: yol,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  const sayfa = await tarayici.newPage();
  sayfa.on("pageerror", (e) => console.error("sayfa hatası:", e.message));
  await sayfa.goto(adres);
  await sayfa.waitForFunction(() => window.__TAVRO_UZAK__ === true && document.querySelector("#uzak-kullanici option"));
  const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
  await sayfa.selectOption("#uzak-kullanici", secenek);
  await sayfa.fill("#uzak-pin", pin);
  await sayfa.click("#uzak-gir");
  await sayfa.waitForSelector("#uzak-isler tr button.uretim");
  const isler = await sayfa.$$eval("#uzak-isler tr td:first-child", (t) => t.map((x) => x.textContent));
  console.log("isler " + JSON.stringify(isler));
  await sayfa.click("#uzak-isler tr button.uretim");
  await sayfa.waitForFunction(() => document.querySelector("#uzak-sonuc").textContent.includes("gönderildi"));
  console.log("tamam");
} finally {
  await tarayici.close();
}
