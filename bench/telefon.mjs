// Telefon sayfasının ölçümü: ucuz bir telefon gibi 4× yavaşlatılmış Chromium (CDP), büyük atölye
// (2000 iş, 200 kullanıcı). Ölçülenler: girişten kartlara (login_ms), her yeni sürümde en uzun
// ana iş parçacığı görevi (version_task_ms, Long Tasks; 50 ms altı görev sayılmaz, 0 yazılır),
// bir dokunuştan "gönderildi"ye (tap_ms). Her biri birkaç turun ortancası.
// Kullanım (bench/telefon_bench sürer): node bench/telefon.mjs PORT [TUR]
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { createInterface } from "node:readline";

const [port, turArg] = process.argv.slice(2);
const TUR = +turArg || 3, IS = 2000, SURUM = 5, DOKUNUS = 5;
const adres = `http://127.0.0.1:${port}/`;
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
const okuyucu = createInterface({ input: process.stdin });
const satirlar = okuyucu[Symbol.asyncIterator]();
async function iste(komut) { console.log(komut); return (await satirlar.next()).value; }
const ortanca = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

const durum = { isler: [], events: [], lanIslenen: [] };
for (let i = 0; i < IS; i++)
  durum.isler.push({ ad: `P-${100 + (i % 97)} · Parça ${i} (Ø${20 + (i % 40)})`, adet: 10 + (i % 50), uretilen: i % 7, fire: i % 3, bitti: i % 9 === 0, pid: "pr" + (i + 1) });
for (let i = 0; i < 300; i++) durum.events.push({ t: Date.now() - i * 60000, is: durum.isler[i].ad, pid: durum.isler[i].pid, adim: "produce", kullanici: "Operatör 1 Çalışkan", adet: 1 });
async function yayimla() { return +(await iste("DURUM " + JSON.stringify(durum))); }
await yayimla();

const tarayici = await chromium.launch({ executablePath: yol, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"] });
const sonuc = { login: [], surum: [], dokunus: [] };
try {
  for (let tur = 0; tur < TUR; tur++) {
    const baglam = await tarayici.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2, locale: "tr-TR" });
    await baglam.addInitScript(() => {
      window.__uzunGorevler = [];
      new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__uzunGorevler.push(e.duration); }).observe({ type: "longtask", buffered: true });
      // dokunuşun anı (olayın kendi zamanı) ve "gönderildi" satırının belirdiği an, sayfanın saatiyle
      window.__dokunus = { bas: 0, son: 0 };
      addEventListener("pointerdown", (e) => { window.__dokunus = { bas: e.timeStamp, son: 0 }; }, true);
      new MutationObserver((l) => {
        for (const m of l) for (const n of m.addedNodes)
          if (n.classList?.contains("sonuc-gonderildi") && !window.__dokunus.son) window.__dokunus.son = performance.now();
      }).observe(document, { childList: true, subtree: true });
    });
    const sayfa = await baglam.newPage();
    sayfa.on("pageerror", (e) => { console.log("HATA sayfa: " + e.message); process.exit(1); });
    const cdp = await baglam.newCDPSession(sayfa);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    await sayfa.goto(adres);
    await sayfa.waitForSelector("#uzak-kullanici option", { state: "attached" });
    await sayfa.selectOption("#uzak-kullanici", JSON.stringify("u7"));
    await sayfa.fill("#uzak-pin", "4321");
    const t0 = Date.now();
    await sayfa.keyboard.press("Enter");
    await sayfa.waitForFunction((n) => document.querySelectorAll(".is-karti").length === n && document.querySelector(".is-karti h3")?.textContent, IS, { polling: "raf", timeout: 60000 });
    sonuc.login.push(Date.now() - t0);

    // yeni sürümler: birkaç işin sayıları değişir
    let enUzun = 0;
    for (let v = 0; v < SURUM; v++) {
      for (let i = 0; i < 20; i++) durum.isler[(v * 97 + i * 31) % IS].uretilen++;
      await sayfa.evaluate(() => { window.__uzunGorevler.length = 0; });
      const s = await yayimla();
      await sayfa.waitForFunction((s) => document.getElementById("uzak-surum").textContent === "sürüm " + s, s, { timeout: 30000 });
      await sayfa.waitForTimeout(300);
      enUzun = Math.max(enUzun, await sayfa.evaluate(() => Math.max(0, ...window.__uzunGorevler)));
    }
    sonuc.surum.push(enUzun);

    // dokunuştan "gönderildi"ye: ekrandaki kartlarda
    const sureler = [];
    for (let d = 0; d < DOKUNUS; d++) {
      const pid = await sayfa.evaluate((d) => [...document.querySelectorAll(".is-karti")].slice(0, 8).filter((k) => k.querySelector("button.uretim"))[d % 2].dataset.is, d);
      const dugme = sayfa.locator(`.is-karti[data-is="${pid}"] button.uretim`);
      await dugme.waitFor();
      await sayfa.waitForFunction((p) => document.querySelector(`.is-karti[data-is="${p}"] button.uretim`).getAttribute("aria-disabled") !== "true", pid);
      const once = await sayfa.$$eval(`.is-karti[data-is="${pid}"] .sonuc-gonderildi`, (l) => l.length);
      await dugme.tap();
      await sayfa.waitForFunction(([p, n]) => document.querySelectorAll(`.is-karti[data-is="${p}"] .sonuc-gonderildi`).length > n, [pid, once], { polling: "raf", timeout: 30000 });
      sureler.push(Math.round(await sayfa.evaluate(() => window.__dokunus.son - window.__dokunus.bas)));
    }
    sonuc.dokunus.push(ortanca(sureler));
    await iste("KUYRUK");
    await baglam.close();
  }
  console.log(`telefon: login_ms=${ortanca(sonuc.login)} version_task_ms=${Math.round(ortanca(sonuc.surum))} tap_ms=${ortanca(sonuc.dokunus)}` +
    ` rounds=${TUR} login_all=${sonuc.login.join("/")} version_all=${sonuc.surum.map(Math.round).join("/")} tap_all=${sonuc.dokunus.join("/")}`);
} finally {
  await tarayici.close();
  okuyucu.close();
}
