/*
 * Builds a native open or save dialog from the given settings, runs it until the user answers and
 * returns the chosen path as a JSON string. Any other answer gives null.
 */
#include "gtk_diyalog.hpp"

namespace pencere {

namespace json = boost::json;

json::value gtk_dosya_diyalogu(GtkWindow* ust, const DiyalogAyarlari& a, bool kaydet) {
  GtkFileChooserNative* d = gtk_file_chooser_native_new(kaydet ? "Kaydet" : "Aç", ust,
                                                        kaydet ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                        kaydet ? "Kaydet" : "Aç", "Vazgeç");
  auto* sec = GTK_FILE_CHOOSER(d);
  if (kaydet) gtk_file_chooser_set_do_overwrite_confirmation(sec, TRUE);
  if (!a.baslangic_klasoru.empty()) gtk_file_chooser_set_current_folder(sec, a.baslangic_klasoru.c_str());
  if (kaydet && !a.onerilen_ad.empty()) gtk_file_chooser_set_current_name(sec, a.onerilen_ad.c_str());
  for (const auto& t : a.turler) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, t.c_str());
    // For "Etiket (*.json;*.txt)" the last parentheses are at 7 and 20, so kaliplar is the 12
    // characters "*.json;*.txt", which the loop splits into two patterns. A label without "(" gets
    // "*", which matches every file.
    auto ac = t.rfind('('), kapa = t.rfind(')');
    std::string kaliplar = ac != std::string::npos && kapa > ac ? t.substr(ac + 1, kapa - ac - 1) : "*";
    std::size_t bas = 0;
    while (bas <= kaliplar.size()) {
      auto son = kaliplar.find_first_of("; ", bas);
      std::string k = kaliplar.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
      // Neighbouring separators, as in "; ", leave an empty piece between them that must not
      // become a pattern.
      if (!k.empty()) gtk_file_filter_add_pattern(f, k.c_str());
      if (son == std::string::npos) break;
      bas = son + 1;
    }
    gtk_file_chooser_add_filter(sec, f);
  }
  json::value sonuc;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    char* yol = gtk_file_chooser_get_filename(sec);
    if (yol) {
      sonuc = json::string(yol);
      g_free(yol);
    }
  }
  g_object_unref(d);
  return sonuc;
}

}  // namespace pencere
