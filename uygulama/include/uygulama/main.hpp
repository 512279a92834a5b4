#pragma once

namespace uygulama {

// Programın giriş noktası; süreç çıkış kodunu döndürür.
int main(int argc, char** argv);

}  // namespace uygulama
