// Telefon ve gerçek masaüstü sayfası birlikte: üretimin yanıtı sunucu kuyruğa aldıktan sonra düşer;
// telefon aynı kimlikle yeniden dener, masaüstü bir kez uygular, telefon "işlendi" gösterir.
// Kullanım: node test/telefon_masaustu.mjs SUNUCU_PORTU KULLANICI_ADI PIN İŞ_KİMLİĞİ
import { dogrula, tarayiciAc, telefonAc, erisilebilirlik, vekilAc, giris, metinVar } from "./tarayici_ortak.mjs";

const [sunucuPortu, kullanici, pin, pid] = process.argv.slice(2);
const vekil = await vekilAc(sunucuPortu);
const tarayici = await tarayiciAc();
try {
  const { sayfa } = await telefonAc(tarayici, 360, 740, { yenidenEnCok: 1000, islenmedi: 20000 });
  await sayfa.goto(vekil.adres);
  await giris(sayfa, kullanici, pin, `.is-karti[data-is="${pid}"] button.uretim`);
  vekil.kipler.islem.push("yanit-dusur");
  await sayfa.locator(`.is-karti[data-is="${pid}"] button.uretim`).tap();
  const sonuclar = `.is-karti[data-is="${pid}"] .is-sonuclari`;
  await metinVar(sayfa, sonuclar, "sonuç bekleniyor, yeniden deneniyor");
  await metinVar(sayfa, sonuclar, "üretim +1: işlendi", 30000);
  await metinVar(sayfa, `.is-karti[data-is="${pid}"] .sayilar`, "üretilen 1");
  dogrula(await sayfa.locator(".is-karti .sayilar", { hasText: "üretilen 1" }).count() === 1, "başka bir iş de değişti");
  await erisilebilirlik(sayfa, "işlendi");
  console.log("tamam");
} finally {
  await tarayici.close();
  vekil.kapat();
}
