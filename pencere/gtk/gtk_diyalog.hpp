#pragma once
// GTK'nın dosya diyaloğu (iki arka uç da kullanır); ana iş parçacığında, GTK başlatılmışken çağrılır.
#include <gtk/gtk.h>

#include "pencere/pencere.hpp"

namespace pencere {

// Yanıt: null (vazgeçildi) ya da seçilen yol
boost::json::value gtk_dosya_diyalogu(GtkWindow* ust, const DiyalogAyarlari& a, bool kaydet);

}  // namespace pencere
