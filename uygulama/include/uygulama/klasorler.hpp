#pragma once
// Sayfanın dosyaları, gelen kutusu, modeller ve ekler nerede durur.
// Sayfadan gelen her ad burada denetlenir; reddedilen ad için sonuç boştur.
#include <boost/json.hpp>

#include <filesystem>
#include <optional>

namespace uygulama {

std::filesystem::path gelen_dizini();
std::optional<std::filesystem::path> _gelen_yolu(const boost::json::value& ad);
std::optional<std::filesystem::path> _model_yolu(const boost::json::value& pid);
std::optional<std::filesystem::path> _dosya_yolu(const boost::json::value& fid);
// Ek dizini: yoksa boş; okunamazsa hata (boş sayılmaz); bozuksa kenara alınıp ek dosyalarından
// yeniden kurulur.
boost::json::array _dosya_dizin();
void _dosya_dizin_yaz(const boost::json::array& liste);
std::filesystem::path arayuz_dizini();

}  // namespace uygulama
