#pragma once
// Bulut yedek istemcisi: parçalı yükleme, liste, özet denetimli indirme, silme.
// Her istek hesap istemcisinden geçer; oturum ve cihaz kimliği her gövdeye eklenir.
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace bulut {

namespace json = boost::json;

inline constexpr std::size_t PARCA = 1048576;
inline constexpr int PARCA_DENEME = 3;

// Hesap istemcisinden gerekenler (sınamalar kendi sahtesini verir)
class Hesap {
 public:
  virtual ~Hesap() = default;
  virtual std::optional<json::object> yukle() = 0;
  virtual json::value cihaz_kimligi() = 0;
  virtual json::object istek(const std::string& yol, const json::object& govde) = 0;
};

// Programın bağlantısı: üreticinin hesap istemcisi (hesap kütüphanesi, HTTPS)
class HesapIstemcisi final : public Hesap {
 public:
  std::optional<json::object> yukle() override;
  json::value cihaz_kimligi() override;
  json::object istek(const std::string& yol, const json::object& govde) override;
};

json::object yukle(Hesap& h, std::string_view veri, const std::string& aciklama = "");
json::object liste(Hesap& h);
// Başarıda "veri" alanı birleştirilmiş baytları tutar.
json::object indir(Hesap& h, const std::string& yid);
json::object sil(Hesap& h, const std::string& yid);

json::object _cagir(Hesap& h, const std::string& yol, const json::object& govde);
std::optional<json::object> _kimlik(Hesap& h);

}  // namespace bulut
