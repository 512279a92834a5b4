/*
 * Forwards the HesapIstemcisi calls to free functions in namespace hesap; the cihaz_kimligi result
 * is also wrapped as a JSON value.
 */
#include "bulut/bulut.hpp"
#include "hesap/hesap.hpp"

namespace bulut {

std::optional<json::object> HesapIstemcisi::yukle() { return hesap::yukle(); }

json::value HesapIstemcisi::cihaz_kimligi() { return json::value(hesap::cihaz_kimligi()); }

json::object HesapIstemcisi::istek(const std::string& yol, const json::object& govde) { return hesap::_istek(yol, govde); }

}  // namespace bulut
