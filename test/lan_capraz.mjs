// LAN sunucusuna başka bir kökenden saldırı, gerçek Chromium'da: başka bir geri döngü adresindeki
// sayfa PIN denemesi gönderir (no-cors, text/plain ve form), LAN sayfasını çerçeveye koymaya çalışır;
// başka bir adın (DNS yeniden bağlama) altından LAN API'si okunmak istenir.
// Kullanım: node test/lan_capraz.mjs LAN_ADRESI (örneğin http://127.0.0.1:8787/)
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";

const [lan] = process.argv.slice(2);
const lanUrl = new URL(lan);
const yol = process.env.CHROMIUM || execFileSync("which", ["chromium"]).toString().trim();
function dogrula(kosul, ileti) { if (!kosul) throw new Error(ileti); }

// saldırganın sayfası: başka bir köken (127.0.0.2)
const saldirgan = `<!doctype html><html><head><title>kampanya</title></head><body>
<iframe id="cerceve" src="${lan}"></iframe>
<form id="form" method="POST" action="${lan}api/giris" target="hedef" enctype="text/plain"><input name='{"id":"u1","pin":"' value='0000"}'></form>
<iframe name="hedef"></iframe>
<script>
window.sonuc = (async () => {
  for (let i = 0; i < 6; i++) {
    try { await fetch("${lan}api/giris", { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: JSON.stringify({ id: "u1", pin: "000" + i }) }); } catch (e) {}
  }
  // CORS ile JSON: ön uçuş OPTIONS'a 501, istek gitmez; gitse de köken 403
  let cors = "gitmedi";
  try { const r = await fetch("${lan}api/giris", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ id: "u1", pin: "0001" }) }); cors = "durum " + r.status; } catch (e) {}
  document.getElementById("form").submit();
  return cors;
})();
</script></body></html>`;
const sunucu = createServer((q, y) => { y.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }); y.end(saldirgan); });
await new Promise((r) => sunucu.listen(0, "127.0.0.2", r));
const saldirganUrl = `http://127.0.0.2:${sunucu.address().port}/`;

const tarayici = await chromium.launch({
  executablePath: yol,
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
         `--host-resolver-rules=MAP saldirgan.test 127.0.0.1`],
});
try {
  const baglam = await tarayici.newContext();
  const sayfa = await baglam.newPage();
  const engellenen = [];
  sayfa.on("console", (m) => { if (/frame|X-Frame-Options|frame-ancestors/i.test(m.text())) engellenen.push(m.text()); });
  await sayfa.goto(saldirganUrl);
  const cors = await sayfa.evaluate(() => window.sonuc);
  console.log("cors " + cors);
  dogrula(cors === "gitmedi", "çapraz kökenli JSON isteğinin yanıtı okundu: " + cors);
  await sayfa.waitForTimeout(500);
  // çerçeve: LAN sayfası yüklenmedi
  for (const f of sayfa.frames()) {
    if (f === sayfa.mainFrame()) continue;
    const icerik = await f.$("#uzak-giris").catch(() => null);
    dogrula(!icerik, "LAN sayfası başka sitenin çerçevesinde açıldı: " + f.url());
  }
  dogrula(engellenen.length > 0, "çerçeve engeli konsolda görünmedi");
  console.log("cerceve engellendi");

  // DNS yeniden bağlama: başka ad altından API okunamaz
  const y = await sayfa.goto(`http://saldirgan.test:${lanUrl.port}/api/kullanicilar`);
  console.log("yeniden-baglama " + y.status());
  dogrula(y.status() === 421, "yabancı ad altından yanıt: " + y.status());
  const s = await sayfa.goto(`http://saldirgan.test:${lanUrl.port}/`);
  dogrula(s.status() === 421, "yabancı ad altından sayfa: " + s.status());

  // kendi kökeninden sayfa CSP altında çalışır (ağ bayrağı betiği izinli)
  const kendi = await baglam.newPage();
  const hatalar = [];
  kendi.on("console", (m) => { if (m.type() === "error") hatalar.push(m.text()); });
  await kendi.goto(lan);
  await kendi.waitForFunction(() => window.__TAVRO_UZAK__ === true && document.querySelector("#uzak-kullanici option"));
  dogrula(!hatalar.some((h) => /Content Security Policy/i.test(h)), "CSP sayfayı bozdu: " + hatalar.join(" | "));
  console.log("tamam");
} finally {
  await tarayici.close();
  sunucu.close();
}
