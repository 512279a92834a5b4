// README için telefon sayfasının ekran görüntüsü: PIN ile girip iş kartlarını çeker.
// Kullanım: node test/telefon_goruntusu.mjs ADRES KULLANICI_ADI PIN DOSYA
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";

const [adres, kullanici, pin, dosya] = process.argv.slice(2);
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
const tarayici = await chromium.launch({ executablePath: yol, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"] });
try {
  const baglam = await tarayici.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2, locale: "tr-TR" });
  const sayfa = await baglam.newPage();
  await sayfa.goto(adres);
  await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
  const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
  await sayfa.selectOption("#uzak-kullanici", secenek);
  await sayfa.fill("#uzak-pin", pin);
  await sayfa.keyboard.press("Enter");
  await sayfa.waitForSelector(".is-karti");
  await sayfa.locator(".is-karti button.muayene-ac").first().tap();
  await sayfa.screenshot({ path: dosya });
} finally {
  await tarayici.close();
}
