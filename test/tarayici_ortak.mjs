// Tarayıcı testlerinin ortak parçaları: Chromium, telefon bağlamı, axe-core denetimi ve yanıtları
// düşürebilen ya da asılı bırakabilen küçük vekil.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";

export function dogrula(kosul, ileti) { if (!kosul) throw new Error(ileti); }

export function tarayiciAc() {
  const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
  return chromium.launch({
    executablePath: yol,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// Telefon bağlamı: dokunmatik; sayfa hatası ve CSP'nin engellediği her şey testi bozar
export async function telefonAc(tarayici, genislik, yukseklik, sureler, olcek = 2) {
  const baglam = await tarayici.newContext({ viewport: { width: genislik, height: yukseklik }, hasTouch: true, isMobile: true, deviceScaleFactor: olcek, locale: "tr-TR" });
  if (sureler) await baglam.addInitScript((s) => { window.__tavroSureler = s; }, sureler);
  const sayfa = await baglam.newPage();
  sayfa.on("pageerror", (e) => { console.error("sayfa hatası:", e.message); process.exitCode = 1; });
  sayfa.on("console", (m) => { if (m.type() === "error" && /Content Security Policy/.test(m.text())) { console.error("CSP:", m.text()); process.exitCode = 1; } });
  return { baglam, sayfa };
}

const axeKaynak = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
// WCAG 2 A/AA ve iyi uygulama kuralları: hiç ihlal olmamalı
export async function erisilebilirlik(sayfa, ekran) {
  if (!(await sayfa.evaluate(() => !!window.axe))) await sayfa.evaluate(axeKaynak);
  const s = await sayfa.evaluate(() => window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "best-practice"] } })
    .then((r) => r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))));
  dogrula(s.length === 0, `axe (${ekran}): ` + JSON.stringify(s));
}

// Vekil: sıradaki /api/islem ve /api/durum isteklerine kip uygular
//   gecir | istek-dusur (sunucuya gitmeden bağlantı kopar) | yanit-dusur (sunucu işler, yanıt kaybolur) | asili
//   | yanit-asili (sunucu işler, yanıt hiç gelmez) | govde-asili (yanıtın başlıkları gelir, gövdesi hiç gelmez)
// gozcu: her /api/islem isteğinin sonu {kip, kimlik, kod, yanit} (kod: telefona giden durum; gitmediyse null).
// hedef(port): sunucu başka portta yeniden açıldı (telefonun adresi aynı kalır)
export async function vekilAc(sunucuPortu, gozcu) {
  let port = +sunucuPortu;
  const kipler = { islem: [], durum: [] };
  const asililar = [];
  const vekil = http.createServer((gelen, giden) => {
    const tur = gelen.url.startsWith("/api/islem") ? "islem" : gelen.url.startsWith("/api/durum") ? "durum" : null;
    const kip = (tur && kipler[tur].shift()) || "gecir";
    const istek = [], cevap = [];
    let bildirildi = false;
    const bildir = (kod) => {
      if (!gozcu || tur !== "islem" || bildirildi) return;
      bildirildi = true;
      let kimlik = null, yanit = null;
      try { kimlik = JSON.parse(Buffer.concat(istek).toString()).kimlik; } catch (e) {}
      try { yanit = JSON.parse(Buffer.concat(cevap).toString()); } catch (e) {}
      gozcu({ kip, kimlik, kod, yanit });
    };
    if (gozcu && tur === "islem") gelen.on("data", (c) => istek.push(c));
    if (kip === "asili") { asililar.push(gelen.socket); gelen.resume(); gelen.on("end", () => bildir(null)); return; }
    if (kip === "istek-dusur") { gelen.socket.destroy(); return; }
    const baslik = { ...gelen.headers, host: `127.0.0.1:${port}` };
    if (baslik.origin) baslik.origin = `http://127.0.0.1:${port}`;
    const ileri = http.request({ host: "127.0.0.1", port, method: gelen.method, path: gelen.url, headers: baslik }, (yanit) => {
      yanit.on("data", (c) => cevap.push(c));
      if (kip === "yanit-dusur") { yanit.resume(); yanit.on("end", () => { gelen.socket.destroy(); bildir(null); }); return; }
      if (kip === "yanit-asili") { yanit.resume(); yanit.on("end", () => bildir(null)); asililar.push(gelen.socket); return; }
      if (kip === "govde-asili") {
        giden.writeHead(yanit.statusCode, { ...yanit.headers, connection: "close" });
        giden.flushHeaders();
        yanit.resume();
        yanit.on("end", () => bildir(null));
        asililar.push(gelen.socket);
        return;
      }
      // bağlantı yeniden kullanılmaz: tarayıcı düşen isteği kendisi yinelemez, yinelemeyi sayfa yapar
      giden.writeHead(yanit.statusCode, { ...yanit.headers, connection: "close" });
      giden.on("finish", () => bildir(yanit.statusCode));
      yanit.pipe(giden);
    });
    ileri.on("error", () => gelen.socket.destroy());
    gelen.pipe(ileri);
  });
  await new Promise((coz) => vekil.listen(0, "127.0.0.1", coz));
  const asililariBirak = () => { while (asililar.length) asililar.pop().destroy(); };
  return {
    adres: `http://127.0.0.1:${vekil.address().port}/`, kipler, asililariBirak, hedef: (p) => { port = +p; },
    kapat: () => { asililariBirak(); vekil.close(); },
  };
}

// PIN ile giriş; kullanıcı seçeneği adıyla bulunur
export async function giris(sayfa, kullanici, pin, bekle) {
  await sayfa.waitForSelector("#uzak-giris:not([hidden])");
  await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
  const secenek = await sayfa.$eval("#uzak-kullanici", (s, ad) => [...s.options].find((o) => o.textContent.startsWith(ad)).value, kullanici);
  await sayfa.selectOption("#uzak-kullanici", secenek);
  await sayfa.fill("#uzak-pin", pin);
  await sayfa.keyboard.press("Enter");
  await sayfa.waitForSelector(bekle);
  return secenek;
}

export async function metinVar(sayfa, secici, parca, zaman = 15000) {
  try {
    await sayfa.waitForFunction(([s, p]) => [...document.querySelectorAll(s)].some((e) => e.offsetParent !== null && e.textContent.includes(p)), [secici, parca], { timeout: zaman });
  } catch (e) {
    const var_ = await sayfa.$$eval(secici, (l) => l.map((x) => x.textContent)).catch(() => []);
    throw new Error(`"${parca}" ${secici} içinde yok: ${JSON.stringify(var_)}`);
  }
}
