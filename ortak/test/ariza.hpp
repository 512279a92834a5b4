#pragma once
// Sınamalar için disk arızası (POSIX): bu kütüphaneyi bağlayan programda open, fopen, read, fsync
// ve close çağrıları sistemin kendisinden önce buradan geçer. Kurulan arıza adı verilen sonekle biten
// dosyanın açılışını ya da okunmasını, klasörün eşitlenmesini veya kapanışı verilen errno ile
// bozar; kurulmadıkça her çağrı olduğu gibi sisteme gider.

extern "C" {

enum ArizaYeri { ARIZA_ACILIS = 0, ARIZA_OKUMA = 1, ARIZA_KLASOR_ESITLEME = 2, ARIZA_KAPANIS = 3 };

// Sıradaki 'kez' kez (yer ARIZA_ACILIS ya da ARIZA_OKUMA ise yalnız adı ad_sonu ile biten
// dosyalarda) çağrı errno = hata ile başarısız olur. Okuma arızası dosyanın ilk okumasında değil,
// 'once' bayt okunduktan sonra gelir. Kapanış arızasında dosya yine kapanır.
void ariza_kur(int yer, const char* ad_sonu, int hata, int kez, long once);
// Kurulu arızaları kaldırır
void ariza_kaldir();
// Kurulduğundan beri gerçekleşen arıza sayısı
int ariza_sayisi();
}
